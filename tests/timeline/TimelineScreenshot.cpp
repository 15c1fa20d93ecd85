// Shows the timeline of a small branch in a plain window and keeps a picture of it.
//   quilvo_timeline_screenshot OUTPUT_FILE
#include "repository/VirtualizedRepository.h"
#include "tests/support/TemporaryRepository.h"
#include "timeline/TimelineTableView.h"
#include "timeline/TimelineViewController.h"

#include <QApplication>
#include <QMainWindow>
#include <QTest>
#include <QUrl>

#include <cstdio>

// Stands in for the repository window: it owns the model and hosts the timeline as its sidebar.
class HostWindow : public QMainWindow {
public:
    explicit HostWindow(std::shared_ptr<VirtualizedRepository> model, std::shared_ptr<NotificationCenter> center)
        : m_model(std::move(model))
    {
        m_timeline = new TimelineViewController({std::move(center), std::make_shared<EventLoopScheduler>()}, this);
        m_timeline->setRepository(m_model);
        setCentralWidget(m_timeline);
        setWindowTitle(QStringLiteral("Timeline"));
        m_timeline->setup();
    }

    TimelineViewController& timeline() const { return *m_timeline; }

private:
    std::shared_ptr<VirtualizedRepository> m_model;
    TimelineViewController* m_timeline = nullptr;
};

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const QString output = QApplication::arguments().value(1, QStringLiteral("timeline.png"));

    // A - B - C - G       main
    //      \
    //       D - E - M - T  feature/parser (HEAD), M merging S1 - S2
    TemporaryRepository repository;
    repository.git({"config", "user.name", "Ada Tester"});
    repository.git({"config", "user.email", "ada@example.com"});
    repository.commitFiles("Start the command-line reader", {{"reader.c", "int main(void) { return 0; }\n"}});
    repository.commitFiles("Read options from the environment", {{"options.c", "/* options */\n"}});
    repository.git({"checkout", "-q", "-b", "feature/parser"});
    repository.commitFiles("Tokenise the configuration file", {{"tokens.c", "/* tokens */\n"}});
    repository.commitFiles("Parse sections and keys", {{"parser.c", "/* parser */\n"}});
    repository.git({"tag", "v0.3"});
    repository.git({"checkout", "-q", "-b", "side"});
    repository.commitFiles("Report the line of a syntax error", {{"errors.c", "/* errors */\n"}});
    repository.commitFiles("Keep comments out of the tokens", {{"tokens.c", "/* tokens, no comments */\n"}});
    repository.git({"checkout", "-q", "feature/parser"});
    repository.git({"merge", "-q", "--no-ff", "-m", "Merge the error reporting", "side"});
    repository.commitFiles("Accept quoted values", {{"parser.c", "/* parser with quotes */\n"}});
    repository.git({"checkout", "-q", "main"});
    repository.commitFiles("Fix the build on ARM", {{"Makefile", "all:\n"}});
    repository.git({"checkout", "-q", "feature/parser"});
    repository.writeFile("parser.c", "/* parser with quotes and escapes */\n");

    auto center = std::make_shared<NotificationCenter>();
    VirtualizedRepository::Services services{center, std::make_shared<EventLoopScheduler>(), {}};
    const auto model = VirtualizedRepository::make(QUrl::fromLocalFile(repository.path()), {}, false, std::move(services));

    HostWindow window(model, center);
    window.resize(420, 600);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    TimelineViewController& timeline = window.timeline();
    for (const AnyCommit& commit : model->history().projectedCommits()) {
        if (!commit.gcSecondaryParents().empty())
            timeline.setMergeCommitsOpen({commit.lineageID()}, true);
    }
    timeline.setSelection(TimelineViewController::Selection::commits({model->history().projectedCommits().at(2).lineageID()}));
    timeline.becomeFirstResponder();
    QTest::qWait(400);

    const bool saved = window.grab().save(output);
    std::printf("%s %s\n", saved ? "Screenshot:" : "Failed:", qPrintable(output));
    return saved ? 0 : 1;
}
