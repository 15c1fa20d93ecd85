// Writes a generated history into a folder, for the opening script and for trying the program by hand:
//   quilvo-generate-history merge-heavy <merges> <folder>
//   quilvo-generate-history git-shaped <first-parent commits> <merges> <tags> <folder>
//   quilvo-generate-history attributes <files> <folder>     (checked out as a fresh clone leaves it)

#include "bench/AttributesTree.h"
#include "bench/HistoryShapes.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <exception>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments().mid(1);
    try {
        if (arguments.size() == 3 && arguments[0] == QStringLiteral("merge-heavy")) {
            bench::writeRepository(arguments[2], bench::mergeHeavyHistoryStream(arguments[1].toInt()));
            return 0;
        }
        if (arguments.size() == 5 && arguments[0] == QStringLiteral("git-shaped")) {
            bench::writeRepository(arguments[4],
                bench::gitShapedHistoryStream(arguments[1].toInt(), arguments[2].toInt(), arguments[3].toInt()));
            return 0;
        }
        if (arguments.size() == 3 && arguments[0] == QStringLiteral("attributes")) {
            bench::writeRepository(arguments[2], bench::attributesTreeStream(arguments[1].toInt()));
            return 0;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    std::fprintf(stderr, "usage: quilvo-generate-history merge-heavy <merges> <folder>\n"
                         "       quilvo-generate-history git-shaped <first-parent commits> <merges> <tags> <folder>\n"
                         "       quilvo-generate-history attributes <files> <folder>\n");
    return 2;
}
