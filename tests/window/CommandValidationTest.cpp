/*
 * Builds small git repositories, opens a window on them and checks which commands are enabled and
 * how the two commands that name a branch are titled. A table drives the main test: each case
 * prepares the repository before the window opens, may then pause a rewrite, and lists the
 * complete set of enabled commands. The tests after the table ask narrower questions about the
 * selection, the abort command, performing a disabled command and a changed upstream. Asking for
 * one command's validation gives its answer directly, while the router's actions are read after
 * validateAll has brought them up to date.
 */
#include "WindowTestSupport.h"

#include "window/CommandRouter.h"
#include "window/RepositoryCommands.h"

#include <QAction>

#include <gtest/gtest.h>

namespace {

/// How the window's rewrite stands once it is open.
enum class Pause { none, forEditing, onConflict };

// One row of the table: how to set up the repository, and what the window must then offer. The
// order of the fields matters, because the rows below fill them by position.
struct ValidationCase {
    const char* name;
    // Runs before the window opens, so the window's first look at the repository already finds
    // this state. Either repository may be left untouched, as UnbornBranch does with both.
    std::function<void(TemporaryRepository& repository, TemporaryRepository& origin)> prepare;
    /// The enabled commands, each with its title where the command names itself.
    QStringList enabled;
    // Expected even where the command is disabled: the title is then the general "Delete Current",
    // and it names the branch when deleting is enabled. The parent title below follows the same
    // pattern.
    QString deleteTitle;
    QString pullParentTitle;
    Pause pause = Pause::none;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in its messages,
// in place of the raw bytes of the struct.
void PrintTo(const ValidationCase& validationCase, std::ostream* stream)
{
    *stream << validationCase.name;
}

// Expected in each case of the table, down to the unborn branch, whose whole expectation is these
// seven.
const QStringList alwaysEnabled{"revealChanges:", "stageAllChanges:", "unstageAllChanges:", "discardAllChanges:",
                                "focusNextPane:", "openRepositoryInFileBrowser:", "openRepositoryInTerminal:"};

// Puts the shared commands after the case's own. The order is of no matter, since the test sorts
// before it compares.
QStringList plus(QStringList commands)
{
    return commands + alwaysEnabled;
}

// A - B       main (origin/main)
//      \__ C  feature (origin/feature), checked out
void featureBranchWithRemote(TemporaryRepository& repository, TemporaryRepository& origin)
{
    repository.commitFiles("A", {{"a.txt", "a\n"}});
    repository.commitFiles("B", {{"b.txt", "b\n"}});
    repository.git({"remote", "add", "origin", origin.path()});
    // With -u the push also records origin/main as main's upstream. The later push does the same
    // for feature, so both branches start out level with their upstreams.
    repository.git({"push", "-q", "-u", "origin", "main"});
    repository.git({"checkout", "-q", "-b", "feature"});
    repository.commitFiles("C", {{"c.txt", "c\n"}});
    repository.git({"push", "-q", "-u", "origin", "feature"});
}

// A - B       main (origin/main)
//      \__ C - D  feature (origin/feature at C), checked out; D changes what C made
void featureBranchWithTwoCommits(TemporaryRepository& repository, TemporaryRepository& origin)
{
    featureBranchWithRemote(repository, origin);
    // At B there is no c.txt, so D cannot be applied straight onto B without a conflict. That is
    // what the PausedOnConflict case needs when it names D and B.
    repository.commitFiles("D", {{"c.txt", "c, then d\n"}});
}

// Compared with the same feature branch at rest, a pause takes away pushBranch:, forcePushBranch:
// and showCreateBranchWindow:, and adds revealPausingCommit: and clearPendingHistoryChanges:.
const QStringList enabledWhilePaused{"fetchAll:", "pullBranch:", "pullParentBranchAndRebase:",
                                     "showMergeBranchWindow:", "showRebaseBranchWindow:", "deleteCurrentBranch:",
                                     "revealPausingCommit:", "clearPendingHistoryChanges:"};

class CommandValidationTest : public WindowTest, public ::testing::WithParamInterface<ValidationCase> {
protected:
    // GoogleTest builds a new fixture object for each test, so no case sees what another pushed
    // here.
    TemporaryRepository origin{QStringLiteral("main"), true};
};

} // namespace

TEST_P(CommandValidationTest, EnablesEachCommandAndNamesItAsTheRepositoryStands)
{
    // The steps keep this order: the repository is made first, the window opens on it, and a pause
    // is brought about through the open window.
    GetParam().prepare(repository, origin);
    openWindow();
    if (GetParam().pause == Pause::forEditing)
        pauseForEditing(QStringLiteral("C"));
    else if (GetParam().pause == Pause::onConflict)
        pauseOnConflict(QStringLiteral("D"), QStringLiteral("B"));

    QStringList enabled;
    // Walks the full list of view commands rather than the expected ones, so a command that is
    // wrongly enabled fails the test as surely as one that is missing. A new command that is
    // enabled in one of these states has to be added to that case's list.
    for (const RepositoryCommands::Command& command : RepositoryCommands::viewCommands) {
        if (validation(command.name).enabled)
            enabled.append(QString::fromLatin1(command.name));
    }
    // Comparing two QStringLists depends on their order, so both sides are sorted first.
    std::sort(enabled.begin(), enabled.end());
    QStringList expected = GetParam().enabled;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(enabled, expected);

    // The texts read below belong to the router's actions, which this call refreshes.
    window->commandRouter()->validateAll();
    EXPECT_EQ(window->commandRouter()->action("deleteCurrentBranch:")->text(), GetParam().deleteTitle);
    EXPECT_EQ(window->commandRouter()->action("pullParentBranchAndRebase:")->text(), GetParam().pullParentTitle);
}

// The names become part of the test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Repositories, CommandValidationTest,
    ::testing::Values(
        ValidationCase{"OneBranchNoRemote",
                       [](TemporaryRepository& repository, TemporaryRepository&) { repository.commitAll("A"); },
                       plus({"showCreateBranchWindow:", "showMergeBranchWindow:", "showRebaseBranchWindow:"}),
                       "Delete Current", "Pull Parent Branch And Rebase"},
        ValidationCase{"FeatureBranchWithRemote", featureBranchWithRemote,
                       plus({"fetchAll:", "pullBranch:", "pullParentBranchAndRebase:", "pushBranch:",
                             "forcePushBranch:", "showCreateBranchWindow:", "showMergeBranchWindow:",
                             "showRebaseBranchWindow:", "deleteCurrentBranch:"}),
                       "Delete “feature”", "Pull “main” And Rebase"},
        ValidationCase{"CentralBranchWithRemote",
                       [](TemporaryRepository& repository, TemporaryRepository& origin) {
                           featureBranchWithRemote(repository, origin);
                           // On main itself there is no parent to pull, so that command is
                           // disabled and keeps its general title, while main can still be
                           // deleted.
                           repository.git({"checkout", "-q", "main"});
                       },
                       plus({"fetchAll:", "pullBranch:", "pushBranch:", "forcePushBranch:", "showCreateBranchWindow:",
                             "showMergeBranchWindow:", "showRebaseBranchWindow:", "deleteCurrentBranch:"}),
                       "Delete “main”", "Pull Parent Branch And Rebase"},
        ValidationCase{"DetachedHead",
                       [](TemporaryRepository& repository, TemporaryRepository& origin) {
                           featureBranchWithRemote(repository, origin);
                           // HEAD~1 from feature is B, the commit main points to, yet no branch is
                           // checked out. Pull, push and delete therefore go, while fetch, create,
                           // merge and rebase stay.
                           repository.git({"checkout", "-q", "--detach", "HEAD~1"});
                       },
                       plus({"fetchAll:", "showCreateBranchWindow:", "showMergeBranchWindow:",
                             "showRebaseBranchWindow:"}),
                       "Delete Current", "Pull Parent Branch And Rebase"},
        ValidationCase{"UnbornBranch", [](TemporaryRepository&, TemporaryRepository&) {}, plus({}), "Delete Current",
                       "Pull Parent Branch And Rebase"},
        ValidationCase{"BranchWithoutUpstream",
                       [](TemporaryRepository& repository, TemporaryRepository& origin) {
                           featureBranchWithRemote(repository, origin);
                           // Starting a branch from a local one sets no upstream by default.
                           // pullBranch: is thus disabled, but topic can still be pushed.
                           repository.git({"checkout", "-q", "-b", "topic"});
                       },
                       plus({"fetchAll:", "pullParentBranchAndRebase:", "pushBranch:", "forcePushBranch:",
                             "showCreateBranchWindow:", "showMergeBranchWindow:", "showRebaseBranchWindow:",
                             "deleteCurrentBranch:"}),
                       "Delete “topic”", "Pull “main” And Rebase"},
        ValidationCase{"PausedForEditing", featureBranchWithRemote, plus(enabledWhilePaused), "Delete “feature”",
                       "Pull “main” And Rebase", Pause::forEditing},
        ValidationCase{"PausedOnConflict", featureBranchWithTwoCommits, plus(enabledWhilePaused), "Delete “feature”",
                       "Pull “main” And Rebase", Pause::onConflict}),
    [](const ::testing::TestParamInfo<ValidationCase>& info) { return std::string(info.param.name); });

TEST_F(WindowTest, RewordNeedsExactlyOneSelectedCommit)
{
    repository.commitAll("A");
    repository.commitAll("B");
    openWindow();
    // These ids belong to no commit of the repository: the answer depends on the kind of selection
    // and how many commits it holds, not on finding them.
    const QUuid first = QUuid::createUuid();
    const QUuid second = QUuid::createUuid();
    const auto enabledFor = [this](TimelineSelection selection) {
        timeline->currentSelection = std::move(selection);
        return validation("rewordSelectedCommit:").enabled;
    };
    EXPECT_TRUE(enabledFor({TimelineSelection::Commits{{first}}}));
    EXPECT_FALSE(enabledFor({TimelineSelection::Commits{{first, second}}}));
    // A selection of commits that holds none counts as zero, not as one.
    EXPECT_FALSE(enabledFor({TimelineSelection::Commits{}}));
    EXPECT_FALSE(enabledFor({TimelineSelection::Dough{}}));
    EXPECT_FALSE(enabledFor({TimelineSelection::None{}}));
}

TEST_F(WindowTest, AbortRewriteIsDisabledWithItsPlainSymbolWithoutAPausedRewrite)
{
    repository.commitAll("A");
    openWindow();
    const CommandValidation abort = validation("clearPendingHistoryChanges:");
    EXPECT_FALSE(abort.enabled);
    // An assertion rather than an expectation, because the next line dereferences the optional.
    ASSERT_TRUE(abort.icon);
    EXPECT_FALSE(abort.icon->isNull());
    EXPECT_FALSE(validation("revealPausingCommit:").enabled);
}

TEST_F(WindowTest, ADisabledCommandNeverReachesItsTarget)
{
    repository.commitAll("A");
    openWindow();
    // With one branch and no remote this command is disabled, as in OneBranchNoRemote. perform
    // answers false, and the empty alert list shows that no question or error came up either.
    EXPECT_FALSE(window->commandRouter()->perform("deleteCurrentBranch:"));
    EXPECT_TRUE(alerts.shown().isEmpty());
}

// A - B       main (origin/main)
//      \__ C  feature (origin/feature), topic checked out without an upstream. The upstream is read once for each
// validation of every command, never kept beyond it: one set and unset with git in a terminal shows at the next
// validation, with no change notice in between.
TEST_F(WindowTest, AnUpstreamSetOrUnsetWithGitShowsAtTheNextValidation)
{
    TemporaryRepository origin{QStringLiteral("main"), true};
    featureBranchWithRemote(repository, origin);
    repository.git({"checkout", "-q", "-b", "topic"});
    openWindow();
    CommandRouter& router = *window->commandRouter();
    // The same action is kept throughout, as validateAll updates it in place.
    QAction* pull = router.action("pullBranch:");
    ASSERT_TRUE(pull);
    router.validateAll();
    EXPECT_FALSE(pull->isEnabled());

    // Two rounds with different upstreams show that neither a found upstream nor a missing one is
    // remembered: pull goes from disabled to enabled and back each time.
    for (const char* upstream : {"origin/main", "origin/feature"}) {
        SCOPED_TRACE(upstream);
        repository.git({"branch", QStringLiteral("--set-upstream-to=%1").arg(QLatin1String(upstream))});
        router.validateAll();
        EXPECT_TRUE(pull->isEnabled());
        repository.git({"branch", "--unset-upstream"});
        router.validateAll();
        EXPECT_FALSE(pull->isEnabled());
    }
}
