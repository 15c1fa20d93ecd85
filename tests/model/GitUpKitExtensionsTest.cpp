/*
 * Checks history walks, polling of the index lock, conversion to relative paths and classification
 * of file changes, on real repositories in temporary directories. History cases build commits with
 * the git command line and compare lists of SHA-1s, so order counts as much as content. The lock
 * table replaces time by a fake clock whose sleeps advance it and may remove the lock file, which
 * makes each poll exact and quick. The last two groups are tables without a repository: a change
 * code and two paths give a kind, and a kind gives an icon or nothing.
 */
#include "gitkit/GCError.h"
#include "gitkit/GCLocalBranch.h"
#include "model/FileChangeKind.h"
#include "model/GitError.h"
#include "model/GitUpKitExtensions.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TemporaryRepository.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <ostream>

namespace {

// Keeps the order of the commits, so one list comparison checks both content and order, and a
// failure prints hashes. An empty vector gives an empty list.
QStringList sha1s(const std::vector<GCCommit>& commits)
{
    QStringList result;
    for (const GCCommit& commit : commits)
        result.append(commit.SHA1());
    return result;
}

// A - B - C ----- M   main: M has three parents, C, E and F
//      \         /
//       D - E --+       side
//      B - F            other
// G: a second root commit
class HistoryLookups : public testing::Test {
protected:
    // The order of steps builds the graph: B must exist before side and other can start from it,
    // and main is checked out again before its tree is read.
    void SetUp() override
    {
        a = fixture.commitFiles("A", {{"a.txt", "a\n"}});
        b = fixture.commitFiles("B", {{"b.txt", "b\n"}});
        c = fixture.commitFiles("C", {{"c.txt", "c\n"}});
        fixture.git({"checkout", "-q", "-b", "side", b});
        d = fixture.commitFiles("D", {{"d.txt", "d\n"}});
        e = fixture.commitFiles("E", {{"e.txt", "e\n"}});
        fixture.git({"checkout", "-q", "-b", "other", b});
        f = fixture.commitFiles("F", {{"f.txt", "f\n"}});
        fixture.git({"checkout", "-q", "main"});
        // With main checked out this is C's tree. M reuses it because these tests look at parents
        // and never at M's files.
        const QString tree = fixture.revParse("HEAD^{tree}");
        // commit-tree stores the parents in the order of the -p options and moves no branch, so
        // main still ends at C and M is reached by its SHA-1 alone. G gets no -p and is therefore
        // a root, although it has A's tree.
        merge = fixture.git({"commit-tree", tree, "-p", c, "-p", e, "-p", f, "-m", "M"});
        g = fixture.git({"commit-tree", fixture.revParse(a + "^{tree}"), "-m", "G"});
        repository = GCRepository::open(fixture.path());
    }

    // Dereferences the optional, so it may be called only after SetUp has opened the repository.
    GCCommit commit(const QString& sha1) const { return repository->findCommitWithSHA1(sha1); }

    // Declared before the repository, so it is destroyed after it: members go in reverse order.
    TemporaryRepository fixture;
    QString a, b, c, d, e, f, g, merge;
    std::optional<GCRepository> repository;
};

TEST_F(HistoryLookups, ParentsComeFirstParentFirst)
{
    // The order is that of the -p options, C, E, F. A root commit gives an empty list, not an
    // error.
    EXPECT_EQ(sha1s(parents(*repository, commit(merge))), (QStringList{c, e, f}));
    EXPECT_EQ(sha1s(parents(*repository, commit(a))), QStringList{});
}

TEST_F(HistoryLookups, FirstParentAncestorsRunNearestFirstWithoutTheCommit)
{
    // From M the walk takes C, then B, then A. E and F hang on later parents and stay out, and so
    // does M itself.
    EXPECT_EQ(sha1s(firstParentAncestors(*repository, commit(merge))), (QStringList{c, b, a}));
    EXPECT_EQ(sha1s(firstParentAncestors(*repository, commit(a))), QStringList{});
}

TEST_F(HistoryLookups, BranchHistoryIsTheTipThenItsFirstParentAncestors)
{
    const GCLocalBranch side = repository->findLocalBranchWithName("side");
    // side started at B, so its line is E, D, B, A. C came after B on main and is not part of it.
    EXPECT_EQ(tipCommit(side).SHA1(), e);
    EXPECT_EQ(sha1s(firstParentHistory(side)), (QStringList{e, d, b, a}));
}

// M's main line is C, B, A. The walk starts at E, takes D and stops at B, which is on that line.
// With a given main line of just D it stops one step earlier and leaves E.
TEST_F(HistoryLookups, SecondaryAncestorsFollowTheSecondParentToTheMainLine)
{
    // Third and further parents are ignored.
    EXPECT_EQ(sha1s(secondaryAncestors(*repository, commit(merge))), (QStringList{e, d}));
    // C has a single parent, so there is no second parent to start from.
    EXPECT_EQ(sha1s(secondaryAncestors(*repository, commit(c))), QStringList{});
    // A given main line replaces the merge's own.
    EXPECT_EQ(sha1s(secondaryAncestors(*repository, commit(merge), QSet<GCCommit>{commit(d)})), QStringList{e});
}

// A merge whose first parent already reaches its second brought nothing in, as git's first-parent walk of
// M^1..M^2 says.
TEST_F(HistoryLookups, SecondaryAncestorsOfAMergeWhoseFirstParentReachesTheSecondAreNone)
{
    // The three merges share C's tree, as only their parents matter here.
    const QString tree = fixture.revParse(c + "^{tree}");
    // C - N: N merges B, which is on its own main line.
    const QString mergeOfMainLine = fixture.git({"commit-tree", tree, "-p", c, "-p", b, "-m", "N"});
    // C - J (merges E) - K (merges D): D came in with E.
    const QString mergeOfSide = fixture.git({"commit-tree", tree, "-p", c, "-p", e, "-m", "J"});
    // K's first-parent line is J, C, B, A, which does not hold D. J does reach D through its
    // second parent E, so stopping only at commits of the first-parent line would wrongly list D
    // here.
    const QString mergeAgain = fixture.git({"commit-tree", tree, "-p", mergeOfSide, "-p", d, "-m", "K"});
    // The same commit merged twice in a row.
    const QString sameAgain = fixture.git({"commit-tree", tree, "-p", mergeOfSide, "-p", e, "-m", "L"});
    for (const QString& merged : {mergeOfMainLine, mergeAgain, sameAgain}) {
        // The subject, N, K or L, tells in a failure message which merge was being checked.
        SCOPED_TRACE(fixture.git({"log", "-1", "--format=%s", merged}).toStdString());
        // git's own range is shown to be empty first, so the expectation below rests on git and
        // not on the drawing alone.
        EXPECT_EQ(fixture.git({"rev-list", "--first-parent", merged + "^1.." + merged + "^2"}), "");
        EXPECT_EQ(sha1s(secondaryAncestors(*repository, commit(merged))), QStringList{});
    }
}

TEST_F(HistoryLookups, SecondaryAncestorsStopWhereTheFirstParentAlreadyReaches)
{
    // A - B - C ----- M   main
    //      \         /
    //       D - E --+     side, where D merges C first: C is on the main line, D is not
    const QString tree = fixture.revParse("HEAD^{tree}");
    // The first parent is B and the second C. A first-parent walk from E' therefore goes E', D', B
    // and never meets C, the merge's own first parent. It must stop at B because C reaches B.
    const QString syncedD = fixture.git({"commit-tree", tree, "-p", b, "-p", c, "-m", "D'"});
    const QString syncedE = fixture.git({"commit-tree", tree, "-p", syncedD, "-m", "E'"});
    const QString mergeOfSynced = fixture.git({"commit-tree", tree, "-p", c, "-p", syncedE, "-m", "M'"});
    EXPECT_EQ(sha1s(secondaryAncestors(*repository, commit(mergeOfSynced))), (QStringList{syncedE, syncedD}));

    // The same branch merged a second time brings in only its new commit.
    const QString afterMerge = fixture.git({"commit-tree", tree, "-p", mergeOfSynced, "-m", "N"});
    const QString syncedF = fixture.git({"commit-tree", tree, "-p", syncedE, "-m", "F'"});
    // The first parent N reaches E' through M' and its second parent, so the walk from F' ends
    // after one commit. The first-parent line N, M', C, B, A alone would not show that E' is
    // already in.
    const QString secondMerge = fixture.git({"commit-tree", tree, "-p", afterMerge, "-p", syncedF, "-m", "M''"});
    EXPECT_EQ(sha1s(secondaryAncestors(*repository, commit(secondMerge))), QStringList{syncedF});
}

// A branch, "upstream", merged into main again and again, each time with one to three new commits, while main gains
// commits of its own: every merge lists what it brought in, as git's own first-parent walk of M^1..M^2 does.
TEST(SecondaryAncestorsOfARepeatedMerge, EqualGitsFirstParentRangeAtEveryMerge)
{
    // The 2000 rounds give 3999 commits of upstream, 3000 of main's own and 2000 merges, 9000
    // commits with the root.
    constexpr int mergeCount = 2000;
    TemporaryRepository fixture;
    QByteArray stream;
    // Marks start at 1, which leaves 0 free to say "no parent" in the calls below.
    int mark = 0;
    // Appends one commit to the fast-import stream and returns its mark, which later commits use
    // as a parent. Nothing reaches the repository until the whole stream is imported.
    const auto commit = [&](const QByteArray& ref, int from, int merged) {
        ++mark;
        // Each commit is one minute later than the one before it in the stream, so no parent is
        // younger than its child.
        const QByteArray time = QByteArray::number(1600000000 + 60 * mark);
        const QByteArray content = QByteArray::number(mark) + "\n";
        // The 2 after data is the byte count of the message, "C" and its line feed.
        stream += "commit " + ref + "\nmark :" + QByteArray::number(mark) + "\ncommitter A <a@example.com> " + time
            + " +0000\ndata 2\nC\n";
        // Left out for the first commit alone, which makes it the root. The first commit of
        // upstream does name a parent, main's root, and that is where the branch starts.
        if (from != 0)
            stream += "from :" + QByteArray::number(from) + "\n";
        if (merged != 0)
            stream += "merge :" + QByteArray::number(merged) + "\n";
        // mid(11) cuts off "refs/heads/", so main changes main.txt and upstream changes
        // upstream.txt. The content's size must be given in bytes: mark 12 writes "12" and a line
        // feed, size 3.
        stream += "M 644 inline " + ref.mid(11) + ".txt\ndata " + QByteArray::number(content.size()) + "\n" + content + "\n";
        return mark;
    };
    int mainTip = commit("refs/heads/main", 0, 0);
    // Both branches start from the same root, the one commit of upstream that no merge brings in.
    int upstreamTip = mainTip;
    for (int round = 0; round < mergeCount; ++round) {
        // Round 0 adds one commit to upstream and one to main, round 1 two and two, round 2 three
        // and one. No round leaves upstream without a new commit.
        for (int step = 0; step <= round % 3; ++step)
            upstreamTip = commit("refs/heads/upstream", upstreamTip, 0);
        for (int step = 0; step <= round % 2; ++step)
            mainTip = commit("refs/heads/main", mainTip, 0);
        // main's tip goes first and upstream's second, so M^2 is upstream's side in each merge.
        mainTip = commit("refs/heads/main", mainTip, upstreamTip);
    }
    {
        // git grows its heap in small steps by default; where each step is slow, a stream this long takes minutes.
        const QByteArray heapPadding = qgetenv("MALLOC_TOP_PAD_");
        // Set before git is started, since the C library reads this variable when a process
        // starts.
        qputenv("MALLOC_TOP_PAD_", "268435456");
        fixture.git({"fast-import", "--quiet"}, stream);
        qputenv("MALLOC_TOP_PAD_", heapPadding);
    }

    const std::optional<GCRepository> repository = GCRepository::open(fixture.path());
    QStringList merges;
    QStringList listedByEveryMerge;
    QHash<QString, QStringList> listed;
    // The loop has no condition of its own: it follows first parents from main's tip and leaves at
    // the root, the one commit without parents. Merges are therefore met newest first.
    for (GCCommit current = repository->findCommitWithSHA1(fixture.revParse("main"));;) {
        const std::vector<GCCommit> currentParents = repository->lookupParentsForCommit(current);
        if (currentParents.empty())
            break;
        // main's own commits have one parent; two parents mark a merge of upstream.
        if (currentParents.size() == 2) {
            merges.append(current.SHA1());
            const QStringList ancestors = sha1s(secondaryAncestors(*repository, current));
            listed.insert(current.SHA1(), ancestors);
            // Merges come newest first and each list runs newest first too, so the joined list has
            // the order of one rev-list of upstream and can be compared with it as a whole.
            listedByEveryMerge += ancestors;
        }
        current = currentParents.front();
    }
    // Fatal on a mismatch, because the sampling below takes indices from mergeCount.
    ASSERT_EQ(merges.size(), mergeCount);
    // Every commit of upstream but the shared root is listed once, by the merge that brought it in.
    QStringList upstream = fixture.git({"rev-list", "--first-parent", "upstream"}).split(u'\n');
    // rev-list prints the newest commit first, so the last entry is the root.
    upstream.removeLast();
    EXPECT_EQ(listedByEveryMerge, upstream);

    // git's own walk, merge by merge, for the newest merges, the oldest and a spread between (one git per merge).
    QStringList sample = merges.mid(0, 20) + merges.mid(mergeCount - 20);
    // Takes indices 20, 117, 214 and so on up to 1960, 21 merges. With the 20 at each end, 61 of
    // the 2000 are compared.
    for (int index = 20; index < mergeCount - 20; index += 97)
        sample.append(merges[index]);
    for (const QString& merge : sample) {
        const QString range = merge + "^1.." + merge + "^2";
        // Each merge brought in at least one commit, so git's output is never empty and split
        // gives nothing but SHA-1s.
        EXPECT_EQ(listed.value(merge), fixture.git({"rev-list", "--first-parent", range}).split(u'\n')) << qPrintable(merge);
    }
}

TEST_F(HistoryLookups, MergeBaseIsNothingWithoutSharedHistory)
{
    // C and E both descend from B, the last commit they share.
    EXPECT_EQ(mergeBase(*repository, {commit(c), commit(e)})->SHA1(), b);
    // G has the same tree as A but no parent. Shared content is not shared history, so there is no
    // base, and that is an empty result, not an error.
    EXPECT_FALSE(mergeBase(*repository, {commit(c), commit(g)}).has_value());
}

// ---- waitForIndexLock ----

struct FakeClock {
    // Starts at 0 and moves only when a sleep is asked for, so results do not depend on the
    // machine's speed.
    double time = 0;
    QList<double> sleeps;
    std::function<void(int)> onSleep;  // given the number of the sleep, from 1

    // Both functions capture this object's address, so the FakeClock must stay alive and in place
    // as long as the returned clock is used.
    IndexLockWaitClock clock()
    {
        return {[this] { return time; },
                [this](double seconds) {
                    // The sleep is recorded and time moved on before onSleep runs, so the first
                    // call gets the number 1 and sees the clock after the sleep.
                    sleeps.append(seconds);
                    time += seconds;
                    if (onSleep)
                        onSleep(int(sleeps.size()));
                }};
    }
};

// One row: the lock's state and the timeout going in, then the expected outcome, which is whether
// it throws and each sleep in seconds, in order.
struct IndexLockCase {
    const char* name;
    bool locked;
    double timeout;
    int removeAfterSleep;  // 0: the lock stays
    bool throws;
    QList<double> sleeps;
};

// googletest finds this function through the namespace of its argument, so it must stay in the
// same namespace as the type.
void PrintTo(const IndexLockCase& lockCase, std::ostream* out)
{
    *out << lockCase.name;
}

class WaitForIndexLock : public testing::TestWithParam<IndexLockCase> {};

TEST_P(WaitForIndexLock, PollsUntilTheLockIsGoneOrTheTimeoutIsSpent)
{
    const IndexLockCase& lockCase = GetParam();
    TemporaryRepository fixture;
    const GCRepository repository = GCRepository::open(fixture.path());
    const QString lockPath = fixture.gitDirectory() + "/index.lock";
    if (lockCase.locked) {
        // An empty file is enough as a lock. The block closes it, but the file stays on disk.
        QFile lock(lockPath);
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    }
    FakeClock fake;
    // The lock goes away in the middle of a wait, as when another git process finishes. Sleeps
    // count from 1, so a removeAfterSleep of 0 never matches and the lock stays.
    fake.onSleep = [&](int sleep) {
        if (sleep == lockCase.removeAfterSleep)
            QFile::remove(lockPath);
    };

    bool threw = false;
    try {
        waitForIndexLock(repository, lockCase.timeout, fake.clock());
    } catch (const GitError& error) {
        // Only the IndexLocked case counts. A GitError of another case leaves threw false and
        // fails the rows that expect a throw.
        threw = std::holds_alternative<GitError::IndexLocked>(error.errorCase());
    }
    EXPECT_EQ(threw, lockCase.throws);
    // Fatal on a mismatch, since the loop below reads both lists at the same index.
    ASSERT_EQ(fake.sleeps.size(), lockCase.sleeps.size());
    for (qsizetype index = 0; index < fake.sleeps.size(); ++index)
        EXPECT_DOUBLE_EQ(fake.sleeps[index], lockCase.sleeps[index]);
    // Waiting never touches the lock.
    if (lockCase.locked && !lockCase.removeAfterSleep) {
        EXPECT_TRUE(QFile::exists(lockPath));
    }
}

// With a timeout of 2.0, six sleeps of 0.3 bring the clock to about 1.8; a seventh would pass the
// limit, so the wait gives up there. A timeout of 0.1 gets a single shorter sleep of 0.09. Zero
// and negative timeouts still look at the lock, but throw without sleeping. When the second sleep
// removes the lock, the next look finds it gone and nothing is thrown.
INSTANTIATE_TEST_SUITE_P(
    Cases, WaitForIndexLock,
    testing::Values(IndexLockCase{"NoLock", false, 2.0, 0, false, {}},
                    IndexLockCase{"LockKeptForTwoSeconds", true, 2.0, 0, true, {0.3, 0.3, 0.3, 0.3, 0.3, 0.3}},
                    IndexLockCase{"LockKeptForATenth", true, 0.1, 0, true, {0.09}},
                    IndexLockCase{"LockRemovedDuringTheWait", true, 2.0, 2, false, {0.3, 0.3}},
                    IndexLockCase{"ZeroTimeout", true, 0.0, 0, true, {}},
                    IndexLockCase{"NegativeTimeout", true, -1.0, 0, true, {}}),
    [](const testing::TestParamInfo<IndexLockCase>& info) { return std::string(info.param.name); });

TEST(WaitForIndexLockOnTheSystemClock, GivesUpAfterAboutTheTimeout)
{
    TemporaryRepository fixture;
    const GCRepository repository = GCRepository::open(fixture.path());
    QFile lock(fixture.gitDirectory() + "/index.lock");
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    // Without the clock argument the sleeps are real. The lock is never removed, so the short
    // timeout is what ends the wait.
    EXPECT_THROW(waitForIndexLock(repository, 0.1), GitError);
}

// ---- workingDirectoryRelativePath ----

TEST(WorkingDirectoryRelativePath, GivesPathsInsideTheWorkingDirectoryAsBytes)
{
    TemporaryRepository fixture;
    const GCRepository repository = GCRepository::open(fixture.path());
    // absolutePath has no separator at its end, so adding "/a.txt" gives exactly one.
    const QByteArray root = QFile::encodeName(QDir(repository.workingDirectoryPath()).absolutePath());
    const QByteArray decomposed = "folder/Cafe\xcc\x81.txt";  // "e" and a combining acute accent

    EXPECT_EQ(workingDirectoryRelativePath(repository, root + "/a.txt"), QByteArray("a.txt"));
    // Never normalised: the decomposed name is another file than the composed one on Linux.
    EXPECT_EQ(workingDirectoryRelativePath(repository, root + "/" + decomposed), decomposed);
    // The URL form goes through a QString and must still give the plain bytes, with the space as a
    // space and not percent-encoded.
    EXPECT_EQ(workingDirectoryRelativePath(repository, QUrl::fromLocalFile(QString::fromUtf8(root + "/b c.txt"))),
              QByteArray("b c.txt"));
    // A folder's URL ends in a separator; its path does not.
    EXPECT_EQ(workingDirectoryRelativePath(repository, QUrl::fromLocalFile(QString::fromUtf8(root + "/folder/"))),
              QByteArray("folder"));
    // The working directory itself has no relative path, whether it comes as a URL or as bytes,
    // with or without a final separator. The answer is nothing, not an empty path.
    EXPECT_FALSE(
        workingDirectoryRelativePath(repository, QUrl::fromLocalFile(QString::fromUtf8(root + "/"))).has_value());
    EXPECT_FALSE(workingDirectoryRelativePath(repository, root).has_value());
    EXPECT_FALSE(workingDirectoryRelativePath(repository, root + "/").has_value());
    // This path begins with the same bytes as the root but lies beside it. A bare prefix test
    // would accept it, so a separator must follow the root.
    EXPECT_FALSE(workingDirectoryRelativePath(repository, root + "-sibling/a.txt").has_value());
    EXPECT_FALSE(workingDirectoryRelativePath(repository, QByteArray("/elsewhere/a.txt")).has_value());
}

// ---- fileChangeKind and statusIconAndTint ----

struct ChangeKindCase {
    const char* name;
    // A plain integer, so that a row can also hold a code outside the known ones, such as 11.
    int changeCode;
    // Empty when that side has no file: the old path of an added file, the new path of a deleted
    // one.
    std::optional<QByteArray> oldPath;
    std::optional<QByteArray> newPath;
    FileChangeKind kind;
};

void PrintTo(const ChangeKindCase& kindCase, std::ostream* out)
{
    *out << kindCase.name;
}

class FileChangeKinds : public testing::TestWithParam<ChangeKindCase> {};

TEST_P(FileChangeKinds, FollowTheChangeCodeAndTheRenamedPaths)
{
    const ChangeKindCase& kindCase = GetParam();
    EXPECT_EQ(fileChangeKind(kindCase.changeCode, kindCase.oldPath, kindCase.newPath), kindCase.kind);
}

const std::optional<QByteArray> noPath;

// In these rows only code 7 gives different kinds for different paths. "src/a.c" to "src/b.c"
// keeps the folder and is renamed, to "lib/a.c" keeps the name and is moved, to "lib/b.c" keeps
// neither and is both. Two equal paths also give movedAndRenamed, and a missing old path gives
// renamed. A conflict counts as modified, and an unknown code as none.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileChangeKinds,
    testing::Values(ChangeKindCase{"Unmodified", 0, "a", "a", FileChangeKind::none},
                    ChangeKindCase{"Ignored", 1, "a", "a", FileChangeKind::none},
                    ChangeKindCase{"Untracked", 2, noPath, "a", FileChangeKind::added},
                    ChangeKindCase{"Unreadable", 3, "a", "a", FileChangeKind::none},
                    ChangeKindCase{"Added", 4, noPath, "a", FileChangeKind::added},
                    ChangeKindCase{"Deleted", 5, "a", noPath, FileChangeKind::deleted},
                    ChangeKindCase{"Modified", 6, "a", "a", FileChangeKind::modified},
                    ChangeKindCase{"RenamedInOneFolder", 7, "src/a.c", "src/b.c", FileChangeKind::renamed},
                    ChangeKindCase{"RenamedAtTheTop", 7, "a.c", "b.c", FileChangeKind::renamed},
                    ChangeKindCase{"MovedKeepingTheName", 7, "src/a.c", "lib/a.c", FileChangeKind::moved},
                    ChangeKindCase{"MovedToTheTop", 7, "src/a.c", "a.c", FileChangeKind::moved},
                    ChangeKindCase{"MovedAndRenamed", 7, "src/a.c", "lib/b.c", FileChangeKind::movedAndRenamed},
                    ChangeKindCase{"RenamedToItself", 7, "src/a.c", "src/a.c", FileChangeKind::movedAndRenamed},
                    // A name that differs only in its Unicode spelling is another name.
                    ChangeKindCase{"RenamedToAnotherSpelling", 7, "Caf\xc3\xa9", "Cafe\xcc\x81", FileChangeKind::renamed},
                    ChangeKindCase{"RenamedWithoutOldFile", 7, noPath, "lib/b.c", FileChangeKind::renamed},
                    ChangeKindCase{"Copied", 8, "a", "b", FileChangeKind::copied},
                    ChangeKindCase{"TypeChanged", 9, "a", "a", FileChangeKind::typeChanged},
                    ChangeKindCase{"Conflicted", 10, "a", "a", FileChangeKind::modified},
                    ChangeKindCase{"UnknownCode", 11, "a", "a", FileChangeKind::none}),
    [](const testing::TestParamInfo<ChangeKindCase>& info) { return std::string(info.param.name); });

TEST(StatusIconAndTint, NamesTheIconAndTintOfEveryKind)
{
    // none and modified have no icon at all. movedAndRenamed, copied and typeChanged share one
    // icon and differ only in tint.
    const std::vector<std::pair<FileChangeKind, std::optional<StatusIconAndTint>>> expected{
        {FileChangeKind::none, std::nullopt},
        {FileChangeKind::modified, std::nullopt},
        {FileChangeKind::added, StatusIconAndTint{"plus.square.fill", true, "systemGreen"}},
        {FileChangeKind::deleted, StatusIconAndTint{"minus.square.fill", true, "systemRed"}},
        {FileChangeKind::renamed, StatusIconAndTint{"character.cursor.ibeam.square.fill", false, "systemBlue"}},
        {FileChangeKind::moved, StatusIconAndTint{"arrow.right.square.fill", true, "systemBlue"}},
        {FileChangeKind::movedAndRenamed, StatusIconAndTint{"asterisk.square.fill", false, "systemBlue"}},
        {FileChangeKind::copied, StatusIconAndTint{"asterisk.square.fill", false, "systemGreen"}},
        {FileChangeKind::typeChanged, StatusIconAndTint{"asterisk.square.fill", false, "systemOrange"}},
    };
    // The kind is printed as its number, which tells the failing row.
    for (const auto& [kind, icon] : expected)
        EXPECT_EQ(statusIconAndTint(kind), icon) << int(kind);
}

} // namespace
