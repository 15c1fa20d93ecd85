/*
 * Tests the table that shows the user's git options. FakeHome writes a .gitconfig in a temporary
 * folder and supplies the reader through which the pane gets its values, so the real configuration
 * of the machine has no influence. The row tests find an option by its key and compare text,
 * tooltip and colour; the others check the table's layout and when it is read again. The reader
 * looks at the file on each call, so a test may write it after the pane was built.
 */
#include "app/GitSettingsViewController.h"

#include "gitkit/GCUserConfiguration.h"
#include "runtime/NotificationCenter.h"
#include "runtime/PlatformNotifications.h"
#include "tests/support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QTableWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Ordinary text for values that are set, a paler one for defaults and optional settings left out,
// and red for a missing name or email or an unreadable file.
enum class Tint { label, secondary, red };

struct GitRowCase {
    const char* name;
    // The word HOME here and in the tooltip is replaced with the real home folder when the test
    // runs.
    const char* gitconfig;
    const char* key;
    const char* shown;
    const char* toolTip;
    Tint tint;
};

/// A home folder of its own whose .gitconfig the test writes; the system file is left out.
class FakeHome {
public:
    // Replaces the whole file, so options from an earlier call do not survive. The file is closed
    // on return and can be read at once.
    void writeGitconfig(const QByteArray& text)
    {
        QFile file(home.filePath(QStringLiteral(".gitconfig")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
    GitSettingsViewController::OptionReader reader() const
    {
        QStringList files = GCUserConfiguration::standardFiles(home.path());
        // The system-wide file comes first in the list; dropping it keeps the machine's own
        // settings out of the results.
        files.removeFirst();
        // The function holds its own configuration object and stays usable after this method
        // returns, but the FakeHome must outlive it because the files lie in its folder.
        return [configuration = GCUserConfiguration(files)](const QString& key) {
            return configuration.readOption(key);
        };
    }
    QTemporaryDir home;
};

// Finds a row by the key in the first column's tooltip, since the visible text is a formatted
// name. Cells without an item are skipped, and -1 means that the key is not listed.
int rowOfKey(const QTableWidget& table, const QString& key)
{
    for (int row = 0; row < table.rowCount(); ++row) {
        if (table.item(row, 0) && table.item(row, 0)->toolTip() == key)
            return row;
    }
    return -1;
}

class GitSettingsRowTest : public testing::TestWithParam<GitRowCase> {};

TEST_P(GitSettingsRowTest, ShowsTheOptionAsTheUsersConfigurationHoldsIt)
{
    const GitRowCase& example = GetParam();
    FakeHome home;
    // Uses the real home folder, not the temporary one, because that is the path the pane shortens
    // to a tilde.
    home.writeGitconfig(QByteArray(example.gitconfig).replace("HOME", QFile::encodeName(QDir::homePath())));
    GitSettingsViewController pane(std::make_shared<NotificationCenter>(), home.reader());
    const QTableWidget& table = *pane.gitConfigTableView();
    const int row = rowOfKey(table, QString::fromLatin1(example.key));
    // Stops here if the key is missing, since row -1 has no item and the lines below would use a
    // null pointer.
    ASSERT_GE(row, 0);
    const QTableWidgetItem* value = table.item(row, 1);
    EXPECT_EQ(value->text(), QString::fromUtf8(example.shown));
    EXPECT_EQ(value->toolTip(), QString(example.toolTip).replace("HOME", QDir::homePath()));
    const QPalette palette = table.palette();
    const QColor expected = example.tint == Tint::red         ? QColor(Qt::red)
                            : example.tint == Tint::secondary ? palette.color(QPalette::PlaceholderText)
                                                              : palette.color(QPalette::Text);
    EXPECT_EQ(value->foreground().color(), expected);
}

// The tooltip holds the raw value while the text may be translated: initial shows as Initial only.
// Defaults are marked as such and have no tooltip. For pruning only the exact word true shows as
// Yes; yes and 1 show as No, although git reads both as true. An empty name counts as not set,
// whereas a section header without its closing bracket gives Unable to read.
INSTANTIATE_TEST_SUITE_P(
    Rows, GitSettingsRowTest,
    testing::Values(
        GitRowCase{"NameMissing", "", "user.name", "Not set", "", Tint::red},
        GitRowCase{"EmailMissing", "[user]\n\tname = Ada\n", "user.email", "Not set", "", Tint::red},
        GitRowCase{"NameSet", "[user]\n\tname = Ada Lovelace\n", "user.name", "Ada Lovelace", "Ada Lovelace",
                   Tint::label},
        GitRowCase{"EmptyNameIsNotSet", "[user]\n\tname =\n", "user.name", "Not set", "", Tint::red},
        GitRowCase{"IgnoresInHomeAbbreviated", "[core]\n\texcludesfile = HOME/.gitignore_global\n",
                   "core.excludesfile", "~/.gitignore_global", "HOME/.gitignore_global", Tint::label},
        GitRowCase{"IgnoresDefault", "", "core.excludesfile", "~/.config/git/ignore (default)", "",
                   Tint::secondary},
        GitRowCase{"DifftoolNotSet", "", "diff.tool", "Not set", "", Tint::secondary},
        GitRowCase{"Mergetool", "[merge]\n\ttool = meld\n", "merge.tool", "meld", "meld", Tint::label},
        GitRowCase{"RedirectsInitial", "[http]\n\tfollowRedirects = initial\n", "http.followRedirects",
                   "Initial only", "initial", Tint::label},
        GitRowCase{"RedirectsTrue", "[http]\n\tfollowRedirects = true\n", "http.followRedirects", "Yes", "true",
                   Tint::label},
        GitRowCase{"RedirectsFalse", "[http]\n\tfollowRedirects = false\n", "http.followRedirects", "No", "false",
                   Tint::label},
        GitRowCase{"RedirectsDefault", "", "http.followRedirects", "Initial only (default)", "", Tint::secondary},
        GitRowCase{"PruneTrue", "[fetch]\n\tprune = true\n", "fetch.prune", "Yes", "true", Tint::label},
        GitRowCase{"PruneYesIsNotExactlyTrue", "[fetch]\n\tprune = yes\n", "fetch.prune", "No", "yes", Tint::label},
        GitRowCase{"PruneOneIsNotExactlyTrue", "[fetch]\n\tprune = 1\n", "fetch.prune", "No", "1", Tint::label},
        GitRowCase{"PruneDefault", "", "fetch.prune", "No (default)", "", Tint::secondary},
        GitRowCase{"BranchDefault", "", "init.defaultBranch", "master (default)", "", Tint::secondary},
        GitRowCase{"BranchSet", "[init]\n\tdefaultBranch = main\n", "init.defaultBranch", "main", "main",
                   Tint::label},
        GitRowCase{"BrokenFileUnableToRead", "[user\n\tname = Ada\n", "user.name", "Unable to read", "",
                   Tint::red}),
    [](const testing::TestParamInfo<GitRowCase>& info) { return std::string(info.param.name); });

TEST(GitSettingsPaneTest, TwelveRowsUnderFourHeadingsNothingSelectable)
{
    FakeHome home;
    GitSettingsViewController pane(std::make_shared<NotificationCenter>(), home.reader());
    QStringList headings;
    for (const auto& row : pane.rows()) {
        if (row.isHeader())
            headings.append(row.formattedKey);
    }
    // Twelve rows are the four headings plus eight options.
    EXPECT_EQ(pane.rows().size(), 12);
    EXPECT_EQ(headings, QStringList({"User", "General", "Remotes", "Other"}));
    const QTableWidget& table = *pane.gitConfigTableView();
    EXPECT_EQ(table.rowCount(), 12);
    // A heading is one cell stretched over the key and value columns.
    EXPECT_EQ(table.columnSpan(0, 0), 2);
    EXPECT_EQ(table.selectionMode(), QAbstractItemView::NoSelection);
}

TEST(GitSettingsPaneTest, ReadsAgainWhenTheProgramBecomesActiveOnlyWhileVisible)
{
    FakeHome home;
    auto center = std::make_shared<NotificationCenter>();
    GitSettingsViewController pane(center, home.reader());
    const QTableWidget& table = *pane.gitConfigTableView();
    // Looked up once and used after the refresh too, so a refresh must keep the rows in place.
    const int nameRow = rowOfKey(table, QStringLiteral("user.name"));
    home.writeGitconfig("[user]\n\tname = Grace\n");
    center->post(NSApplicationDidBecomeActiveNotification, {});
    // The file already holds a name, but the hidden pane ignores the notification and keeps its
    // first reading.
    EXPECT_EQ(table.item(nameRow, 1)->text(), "Not set");

    pane.show();
    // Written after showing and with a different name, so only the notification that follows can
    // bring it into the table, not the reading done on show.
    home.writeGitconfig("[user]\n\tname = Ada\n");
    center->post(NSApplicationDidBecomeActiveNotification, {});
    EXPECT_EQ(table.item(nameRow, 1)->text(), "Ada");
}

} // namespace
