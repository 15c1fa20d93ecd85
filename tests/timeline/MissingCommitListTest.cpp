/*
 * Builds small git repositories, opens the model on them and checks the rows, title, cached values
 * and height that MissingCommitListController derives. The steps run in a fixed order:
 * commitTopicMissingTwo or a test's own commits create topic, putUpstreamAhead may then add
 * origin/main, and makeList comes after the last change to the repository. rowTexts turns the
 * resulting rows into strings, so one comparison covers their number, order and wording.
 */
#include "timeline/MissingCommitListController.h"

#include "tests/repository/RepositoryTestSupport.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTableView>

#include <gtest/gtest.h>

namespace {

constexpr QChar noBreakSpace(0x00A0);

class MissingCommitListTest : public RepositoryModelTest {
protected:
    // A - B - C1 - C2      main
    //       `- D           topic (HEAD)
    void commitTopicMissingTwo()
    {
        repository.commitFiles("A", {{"a", "1"}});
        repository.commitFiles("B", {{"b", "1"}});
        repository.git({"checkout", "-q", "-b", "topic"});
        repository.commitFiles("D", {{"d", "1"}});
        repository.git({"checkout", "-q", "main"});
        repository.commitFiles("C1", {{"c", "1"}});
        repository.commitFiles("C2", {{"c", "2"}});
        repository.git({"checkout", "-q", "topic"});
    }

    /// Makes "origin/main" the upstream of main, `count` commits ahead of it.
    void putUpstreamAhead(int count)
    {
        // Nothing is fetched from this path, as the remote-tracking ref is written by hand below;
        // the remote only has to exist in the configuration.
        repository.git({"remote", "add", "origin", repository.path() + "/nowhere.git"});
        repository.git({"branch", "-q", "upstream-work", "main"});
        repository.git({"checkout", "-q", "upstream-work"});
        for (int commit = 1; commit <= count; ++commit)
            repository.commitFiles(QStringLiteral("U%1").arg(commit), {{"u", QByteArray::number(commit)}});
        repository.git({"update-ref", "refs/remotes/origin/main", "upstream-work"});
        // Git refuses to delete the branch that is checked out, so HEAD moves to topic first; the
        // U commits stay reachable through origin/main.
        repository.git({"checkout", "-q", "topic"});
        repository.git({"branch", "-q", "-D", "upstream-work"});
        // An upstream needs both keys: the remote's name and the branch as the remote calls it,
        // which the remote's fetch refspec maps to refs/remotes/origin/main.
        repository.git({"config", "branch.main.remote", "origin"});
        repository.git({"config", "branch.main.merge", "refs/heads/main"});
    }

    std::unique_ptr<MissingCommitListController> makeList()
    {
        model = openModel();
        return std::make_unique<MissingCommitListController>(model);
    }

    static QStringList rowTexts(const MissingCommitListController& list)
    {
        QStringList texts;
        for (int row = 0; row < list.numberOfRows(); ++row) {
            if (const std::optional<MissingCommitCellView> cell = list.commitCellForRow(row))
                texts.append(cell->title + " " + cell->hash);
            else
                texts.append(list.parentMissingCommitCountText(row));
        }
        return texts;
    }

    QString shortSHA1(const QString& revision) const { return repository.git({"rev-parse", revision}).left(7); }

    std::shared_ptr<VirtualizedRepository> model;
};

TEST_F(MissingCommitListTest, ListsTheMissingCommitsThenWhatTheCentralBranchLacksFromItsUpstream)
{
    commitTopicMissingTwo();
    // Topic forked at B, so it lacks C1 and C2, while U1 to U3 are on origin/main alone: two
    // commit rows and one count row.
    putUpstreamAhead(3);
    const auto list = makeList();

    EXPECT_EQ(list->titleField()->text(), "Missing main commits");
    EXPECT_EQ(rowTexts(*list), (QStringList{"C2 " + shortSHA1("main"), "C1 " + shortSHA1("main~1"),
                                            "+ 3" + QString(noBreakSpace) + "commits from \u201Corigin/main\u201D"}));
    EXPECT_EQ(list->cachedParentTrackedBranchComposedName(), "origin/main");
    EXPECT_EQ(list->cachedParentMissingCommitCount(), 3);
    EXPECT_EQ(list->tableView()->model()->rowCount(), 3);
    // Three rows have two gaps between them; heightForRows(0) adds the insets.
    EXPECT_EQ(list->tableViewHeight(), 3 * MissingCommitListController::rowHeight
                                           + 2 * MissingCommitListController::intercellSpacing + list->heightForRows(0));
    // No row can be selected.
    EXPECT_FALSE(list->tableView()->model()->flags(list->tableView()->model()->index(0, 0)) & Qt::ItemIsSelectable);
}

TEST_F(MissingCommitListTest, WithNothingMissingOneUpstreamCommitIsInTheSingularWithoutThePlus)
{
    repository.commitFiles("A", {{"a", "1"}});
    repository.commitFiles("B", {{"b", "1"}});
    repository.git({"checkout", "-q", "-b", "topic"});
    repository.commitFiles("D", {{"d", "1"}});
    // Main still points at B, which topic contains, so the count row stands alone and counts only
    // U1.
    putUpstreamAhead(1);
    const auto list = makeList();

    EXPECT_EQ(list->titleField()->text(), "Missing main commits");
    EXPECT_EQ(rowTexts(*list), (QStringList{"1" + QString(noBreakSpace) + "commit from \u201Corigin/main\u201D"}));
}

TEST_F(MissingCommitListTest, WithoutAnUpstreamOnlyTheCommitsAreListed)
{
    commitTopicMissingTwo();
    const auto list = makeList();
    EXPECT_EQ(rowTexts(*list), (QStringList{"C2 " + shortSHA1("main"), "C1 " + shortSHA1("main~1")}));
    EXPECT_FALSE(list->cachedParentTrackedBranchComposedName());
    EXPECT_FALSE(list->cachedParentMissingCommitCount());
}

TEST_F(MissingCommitListTest, ADetachedHeadListsNothing)
{
    commitTopicMissingTwo();
    // HEAD stays on the same commit D, so the empty list comes from the lack of a current branch
    // alone.
    repository.git({"checkout", "-q", "--detach", "topic"});
    const auto list = makeList();
    EXPECT_EQ(list->numberOfRows(), 0);
    EXPECT_EQ(list->titleField()->text(), "");
    EXPECT_FALSE(list->cachedMissingCommits());
    // No rows, no spacing between them: the table keeps only its insets.
    EXPECT_EQ(list->tableViewHeight(), list->heightForRows(0));
    EXPECT_EQ(list->heightForRows(1) - list->heightForRows(0), MissingCommitListController::rowHeight);
}

TEST_F(MissingCommitListTest, ACentralBranchThatIsOnlyARemoteBranchListsNothing)
{
    commitTopicMissingTwo();
    putUpstreamAhead(1);
    // origin/main still contains C1 and C2, so the list is not empty for want of commits that
    // topic lacks.
    repository.git({"branch", "-q", "-D", "main"});
    const auto list = makeList();
    EXPECT_EQ(list->numberOfRows(), 0);
}

TEST_F(MissingCommitListTest, RebaseAsksTheWindowToPullAndRebaseThenCloses)
{
    commitTopicMissingTwo();
    auto list = makeList();
    // The unique_ptr owns the widget; deletion on close would free it a second time and leave
    // isVisible() below reading a dead object.
    list->setAttribute(Qt::WA_DeleteOnClose, false);
    QList<QByteArray> sent;
    list->sendAction = [&](const QByteArray& command) {
        sent.append(command);
        return true;
    };
    // Shown first, so that being invisible at the end proves that rebase() closed it.
    list->show();
    list->rebase();
    EXPECT_EQ(sent, (QList<QByteArray>{"pullParentBranchAndRebase:"}));
    EXPECT_FALSE(list->isVisible());
}

TEST_F(MissingCommitListTest, ACellWithoutACommitShowsQuestionMarks)
{
    const MissingCommitCellView cell = MissingCommitCellView::configure(std::nullopt);
    EXPECT_EQ(cell.title, "?");
    EXPECT_EQ(cell.hash, "?");
}

} // namespace
