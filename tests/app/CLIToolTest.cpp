/*
 * Exercises installing and uninstalling a link to a program, both directly and through a helper
 * that is handed the command to run. Each test builds its own temporary place and asks it for
 * controllers; those from one place share the same link path, so one controller sees what another
 * installed. The checks look at the file system as well as at the controller's own answers.
 */
#include "app/CLIToolController.h"

#include "model/QuilvoError.h"
#include "tests/support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

/// A program to link to, a bin folder for the link, and a stand-in for pkexec that runs its arguments or fails.
class LinkPlace {
public:
    // The link's folder is not made here, so the first install has to create home/.local/bin
    // itself.
    LinkPlace()
    {
        writeScript(tool(), "#!/bin/sh\nexit 0\n");
        writeScript(root.filePath(QStringLiteral("grant")), "#!/bin/sh\nexec \"$@\"\n");
        writeScript(root.filePath(QStringLiteral("refuse")), "#!/bin/sh\necho 'Not authorized' >&2\nexit 127\n");
    }

    static void writeScript(const QString& path, const QByteArray& text)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    }

    QString tool() const { return root.filePath(QStringLiteral("quilvo-program")); }
    QString link() const { return root.filePath(QStringLiteral("home/.local/bin/quilvo")); }

    // Without a helper name the controller keeps the settings its constructor gave it. With one,
    // the privileged way is forced and runs the script of that name in the temporary folder. The
    // name is not checked, so a test can also ask for a helper that does not exist.
    CLIToolController controller(std::optional<QString> privilegeHelper = std::nullopt) const
    {
        CLIToolController controller(tool(), link());
        if (privilegeHelper) {
            controller.privileged = true;
            controller.privilegeProgram = root.filePath(*privilegeHelper);
        }
        return controller;
    }

    QTemporaryDir root;
};

class CLIToolInstallTest : public testing::TestWithParam<std::optional<QString>> {};

TEST_P(CLIToolInstallTest, InstallsAndUninstallsTheLink)
{
    LinkPlace place;
    const CLIToolController controller = place.controller(GetParam());
    EXPECT_FALSE(controller.isInstalled());
    controller.install();
    EXPECT_TRUE(controller.isInstalled());
    EXPECT_EQ(QFileInfo(place.link()).symLinkTarget(), place.tool());
    // Installing over the controller's own link must succeed and keep it; an exception here would
    // fail the test.
    controller.install();
    EXPECT_TRUE(controller.isInstalled());

    controller.uninstall();
    EXPECT_FALSE(controller.isInstalled());
    // isSymLink looks at the link itself, so a link left behind would show even if its target were
    // gone.
    EXPECT_FALSE(QFileInfo(place.link()).isSymLink());
    EXPECT_TRUE(QFile::exists(place.tool()));
    // With no link left, uninstalling again must pass without throwing.
    controller.uninstall();
}

INSTANTIATE_TEST_SUITE_P(Ways, CLIToolInstallTest, testing::Values(std::nullopt, std::optional(QString("grant"))),
                         [](const auto& info) { return info.param ? "Privileged" : "Directly"; });

TEST(CLIToolTest, AForeignFileAtTheLinksPlaceIsNeverReplaced)
{
    LinkPlace place;
    QDir().mkpath(QFileInfo(place.link()).absolutePath());
    const QString elsewhere = place.root.filePath(QStringLiteral("other-program"));
    LinkPlace::writeScript(elsewhere, "#!/bin/sh\n");
    for (const bool asLink : {false, true}) {
        // The first pass finds nothing to remove; the second clears away the plain file, because
        // QFile::link does not overwrite an existing one.
        QFile::remove(place.link());
        if (asLink)
            ASSERT_TRUE(QFile::link(elsewhere, place.link()));
        else
            LinkPlace::writeScript(place.link(), "#!/bin/sh\necho mine\n");
        // "grant" runs whatever it is handed, so the refusal cannot come from the helper.
        for (const auto& helper : {std::optional<QString>(), std::optional(QString("grant"))}) {
            const CLIToolController controller = place.controller(helper);
            EXPECT_FALSE(controller.isInstalled());
            EXPECT_THROW(controller.install(), QuilvoError);
            EXPECT_THROW(controller.uninstall(), QuilvoError);
            EXPECT_EQ(QFileInfo(place.link()).isSymLink(), asLink);
            EXPECT_TRUE(QFileInfo::exists(place.link()));
        }
    }
}

TEST(CLIToolTest, AFailingPrivilegedRunIsReportedNotShownAsSuccess)
{
    LinkPlace place;
    const CLIToolController refused = place.controller(QStringLiteral("refuse"));
    // Caught by hand rather than with EXPECT_THROW, because the exit code and the error text are
    // checked too.
    try {
        refused.install();
        FAIL() << "a refused run passed for success";
    } catch (const QuilvoError& error) {
        const auto* failure = std::get_if<QuilvoError::ExternalProcessExecutionFailed>(&error.errorCase());
        ASSERT_NE(failure, nullptr);
        EXPECT_EQ(failure->exitCode, 127);
        // The script's echo ends in a newline, which the reported text must not carry.
        EXPECT_EQ(failure->errorOutput, "Not authorized");
    }
    EXPECT_FALSE(refused.isInstalled());

    // Puts a real link in place through the same path, so that the refused uninstall has something
    // to remove and must leave it there.
    place.controller(QStringLiteral("grant")).install();
    EXPECT_THROW(refused.uninstall(), QuilvoError);
    EXPECT_TRUE(refused.isInstalled());

    // The link is still installed here, so this uninstall has work to do and fails on a helper
    // that cannot be started, not on one that exits with an error.
    CLIToolController missing = place.controller(QStringLiteral("no-such-helper"));
    EXPECT_THROW(missing.uninstall(), QuilvoError);
}

} // namespace
