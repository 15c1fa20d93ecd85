/*
 * Checks the diffs between commits, indexes and the working directory, and the counting of index
 * changes. Tests reduce a GCDiff to change and path pairs with summarize and compare them with a
 * written list or with git's own name-status output. The patch test goes one level deeper, from a
 * delta to its lines and hunks. The counting tests use diffIndex as the reference, so
 * countIndexChanges has to agree with it for the listed index states, options and bases.
 * Parameterized cases carry the options or the repository change, while the test body holds the
 * shared steps.
 */
#include "gitkit/GCCommit.h"
#include "gitkit/GCDiff.h"
#include "gitkit/GCRepository.h"
#include "tests/gitkit/GitKitTestSupport.h"
#include "tests/support/TemporaryRepository.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include <unistd.h>

namespace {

// Leaves out ids, modes and sizes, so two deltas with the same change and paths compare equal here
// even if their contents differ. Tests that care about the sides look at GCDiffDelta directly.
struct DeltaSummary {
    GCFileDiffChange change;
    QByteArray oldPath;
    QByteArray newPath;
    friend bool operator==(const DeltaSummary&, const DeltaSummary&) = default;
    // GoogleTest finds this by argument lookup and uses it to show readable deltas when a
    // comparison fails.
    friend void PrintTo(const DeltaSummary& delta, std::ostream* stream)
    {
        *stream << int(delta.change) << " " << delta.oldPath.toStdString() << " -> " << delta.newPath.toStdString();
    }
};

// Keeps the diff's own order, so a comparison with a written list also checks the order of the
// deltas. Tests that should not depend on it sort the result first.
std::vector<DeltaSummary> summarize(const GCDiff& diff)
{
    std::vector<DeltaSummary> result;
    for (const GCDiffDelta& delta : diff.deltas())
        result.push_back({delta.change(), delta.oldFile().path, delta.newFile().path});
    return result;
}

// The deltas in expected must be listed in the order the diff gives them.
struct OptionCase {
    const char* name;
    GCDiffOptions options;
    std::vector<DeltaSummary> expected;
};

// A - B  main: B renames moved.txt, copies source.txt (and edits the source), and turns kind.txt into a link.
class GCDiffOptionsTest : public testing::TestWithParam<OptionCase> {};

TEST_P(GCDiffOptionsTest, CommitToCommitFollowsTheOptions)
{
    TemporaryRepository fixture;
    const QString first = fixture.commitFiles("A", {{"moved.txt", numberedLines(40)}, {"source.txt", numberedLines(50)}, {"kind.txt", "text\n"}});
    fixture.git({"mv", "moved.txt", "renamed.txt"});
    // The copy has the content source.txt had in A, while source.txt itself changes below. That
    // makes source.txt a modified file, which copy detection can use as an origin.
    fixture.writeFile("copy.txt", numberedLines(50));
    fixture.writeFile("source.txt", numberedLines(50) + "more\n");
    // symlink fails if the path already exists, so the regular file has to go first.
    fixture.removeFile("kind.txt");
    ASSERT_EQ(::symlink("source.txt", fixture.filePath("kind.txt").toUtf8().constData()), 0);
    const QString second = fixture.commitAll("B");

    const GCRepository repository = GCRepository::open(fixture.path());
    // The newer commit is the first argument and the older one the second; swapped, the additions
    // would come out as deletions.
    const GCDiff diff = repository.diffCommit(repository.findCommitWithSHA1(second), repository.findCommitWithSHA1(first), std::nullopt,
                                              GetParam().options, 0, 3);
    EXPECT_EQ(summarize(diff), GetParam().expected);
    // The diff also has to report the settings it was made with, not just apply them.
    EXPECT_EQ(diff.options(), GetParam().options);
    EXPECT_EQ(diff.maxContextLines(), 3);
}

using enum GCFileDiffChange;
// The options are bits: 2 pairs renames, 16 adds type changes (2 + 16 = 18) and 8 adds copies (2 +
// 8 + 16 = 26). Without 16, kind.txt appears as a deletion and an addition, and their order
// differs between the first two cases. Without 8, copy.txt stays a plain addition, because its
// origin still exists and so is no rename.
INSTANTIATE_TEST_SUITE_P(Options, GCDiffOptionsTest,
    testing::Values(
        OptionCase{"None", 0,
                   {{added, "copy.txt", "copy.txt"}, {deleted, "kind.txt", "kind.txt"}, {added, "kind.txt", "kind.txt"},
                    {deleted, "moved.txt", "moved.txt"}, {added, "renamed.txt", "renamed.txt"}, {modified, "source.txt", "source.txt"}}},
        OptionCase{"Renames", 2,
                   {{added, "copy.txt", "copy.txt"}, {added, "kind.txt", "kind.txt"}, {deleted, "kind.txt", "kind.txt"},
                    {renamed, "moved.txt", "renamed.txt"}, {modified, "source.txt", "source.txt"}}},
        OptionCase{"RenamesAndTypeChanges", 18,
                   {{added, "copy.txt", "copy.txt"}, {typeChanged, "kind.txt", "kind.txt"}, {renamed, "moved.txt", "renamed.txt"},
                    {modified, "source.txt", "source.txt"}}},
        OptionCase{"RenamesCopiesAndTypeChanges", 26,
                   {{copied, "source.txt", "copy.txt"}, {typeChanged, "kind.txt", "kind.txt"}, {renamed, "moved.txt", "renamed.txt"},
                    {modified, "source.txt", "source.txt"}}}),
    [](const testing::TestParamInfo<OptionCase>& info) { return std::string(info.param.name); });

// Deltas as `git diff --name-status` lists them: a change's letter and its paths.
std::vector<DeltaSummary> gitNameStatus(const TemporaryRepository& fixture, const QStringList& arguments)
{
    std::vector<DeltaSummary> result;
    for (const QString& line : fixture.git(QStringList {"diff", "--name-status"} + arguments).split(u'\n', Qt::SkipEmptyParts)) {
        // An added, deleted or modified file gives a letter and one path, while a rename gives a
        // letter with a score and two paths, such as R100, old, new. With one path, first and last
        // below are the same field.
        const QStringList fields = line.split(u'\t');
        const QByteArray first = fields.value(1).toUtf8();
        const QByteArray last = fields.value(fields.size() - 1).toUtf8();
        // Just the first character is looked at, because a similarity score follows the letter of
        // a rename.
        switch (fields.value(0).at(0).toLatin1()) {
        case 'A': result.push_back({GCFileDiffChange::added, first, first}); break;
        case 'D': result.push_back({GCFileDiffChange::deleted, first, first}); break;
        case 'R': result.push_back({GCFileDiffChange::renamed, first, last}); break;
        // Any other letter counts as modified, so a call that makes git report copies or type
        // changes needs cases of its own here.
        default: result.push_back({GCFileDiffChange::modified, first, last}); break;
        }
    }
    // Sorted by new path, as the test does with its own list, so that the two can be compared even
    // if git and the library order renames differently.
    std::sort(result.begin(), result.end(), [](const DeltaSummary& a, const DeltaSummary& b) { return a.newPath < b.newPath; });
    return result;
}

// A - B  main: B moves same.txt unchanged and three files with one line each changed. Past diff.renameLimit, as
// git has it, only the files of the same content are paired.
TEST(GCDiffRenameLimit, APairingWiderThanTheLimitFindsOnlyFilesOfTheSameContentAsGitDoes)
{
    // The empty string leaves the setting out and so tests the default; "0" is written to the
    // configuration and must not switch pairing off.
    for (const char* limit : {"", "2", "0"}) {
        SCOPED_TRACE(std::string("diff.renameLimit=") + limit);
        TemporaryRepository fixture;
        if (*limit)
            fixture.git({"config", "diff.renameLimit", limit});
        // The lengths differ, 30 lines for same.txt and 50, 60 and 70 for old1 to old3, so no two
        // files in A have the same content.
        QList<QPair<QString, QByteArray>> files {{"same.txt", numberedLines(30)}};
        for (int number = 1; number <= 3; ++number)
            files.append({QStringLiteral("old%1.txt").arg(number), numberedLines(40 + number * 10)});
        const QString first = fixture.commitFiles("A", files);
        fixture.git({"mv", "same.txt", "moved.txt"});
        for (int number = 1; number <= 3; ++number) {
            fixture.removeFile(QStringLiteral("old%1.txt").arg(number));
            // One extra line in 51, 61 or 71 leaves the files similar enough to pair, but not
            // identical, so finding them takes a comparison of contents.
            fixture.writeFile(QStringLiteral("new%1.txt").arg(number), numberedLines(40 + number * 10) + "one more\n");
        }
        // The limit is already in the configuration when the repository is opened below, and both
        // the library and git read it from there.
        const QString second = fixture.commitAll("B");

        const GCRepository repository = GCRepository::open(fixture.path());
        const GCDiff diff = repository.diffCommit(repository.findCommitWithSHA1(second), repository.findCommitWithSHA1(first),
                                                  std::nullopt, GCDiffOptionFindRenames, 0, 3);
        std::vector<DeltaSummary> found = summarize(diff);
        std::sort(found.begin(), found.end(), [](const DeltaSummary& a, const DeltaSummary& b) { return a.newPath < b.newPath; });
        EXPECT_EQ(found, gitNameStatus(fixture, {"-M", first, second}));
        // With limit 2, same.txt still pairs by its identical content, but the other three
        // deletions and three additions are too many to compare: 1 + 3 + 3 = 7 deltas. Otherwise
        // all four files pair, giving 4.
        EXPECT_EQ(found.size(), std::strcmp(limit, "2") == 0 ? 7u : 4u);
    }
}

TEST(GCDiffSources, IndexesCommitsAndTheWorkingDirectory)
{
    TemporaryRepository fixture;
    const QString head = fixture.commitFiles("A", {{"a.txt", "a\n"}, {"b.txt", "b\n"}});
    const GCRepository repository = GCRepository::open(fixture.path());
    const GCCommit commit = repository.findCommitWithSHA1(head);

    // The index starts out with the commit's files. It is const here, yet the add and remove calls
    // below change its entries, as the diffs that follow show.
    const GCIndex stage = repository.createInMemoryIndexForCommit(commit);
    fixture.writeFile("b.txt", "b changed\n");
    fixture.writeFile("new.txt", "new\n");
    repository.addFileInWorkingDirectory("b.txt", stage);
    // This takes a.txt out of the index but leaves it on disk, which is why it shows up as
    // untracked further down.
    repository.removeEntry("a.txt", stage, true);

    // new.txt is on disk but was never added to the index, so it has no place in a diff of the
    // index.
    const std::vector<DeltaSummary> staged{{deleted, "a.txt", "a.txt"}, {modified, "b.txt", "b.txt"}};
    EXPECT_EQ(summarize(repository.diffIndex(stage, commit, std::nullopt, 0, 0, 3)), staged);
    // The base may also be another index, and one made from the same commit must give the same
    // deltas.
    EXPECT_EQ(summarize(repository.diffIndex(stage, repository.createInMemoryIndexForCommit(commit), std::nullopt, 0, 0, 3)), staged);
    // An absent commit stands for an empty base, so what the index holds counts as added. After
    // the removal that is b.txt alone.
    EXPECT_EQ(summarize(repository.diffIndex(stage, std::optional<GCCommit>(), std::nullopt, 0, 0, 3)),
              (std::vector<DeltaSummary>{{added, "b.txt", "b.txt"}}));
    // The path argument narrows the diff to one file, here hiding the change to b.txt.
    EXPECT_EQ(summarize(repository.diffIndex(stage, commit, QByteArray("a.txt"), 0, 0, 3)),
              (std::vector<DeltaSummary>{{deleted, "a.txt", "a.txt"}}));

    // The index still has the earlier text of b.txt, so the file on disk now differs from it as
    // well.
    fixture.writeFile("b.txt", "b changed again\n");
    // Without the untracked option, a.txt and new.txt are left out although both are on disk and
    // not in the index.
    EXPECT_EQ(summarize(repository.diffWorkingDirectoryWithIndex(stage, std::nullopt, 0, 0, 3)),
              (std::vector<DeltaSummary>{{modified, "b.txt", "b.txt"}}));
    EXPECT_EQ(summarize(repository.diffWorkingDirectoryWithIndex(stage, std::nullopt, GCDiffOptionIncludeUntracked, 0, 3)),
              (std::vector<DeltaSummary>{{untracked, "a.txt", "a.txt"}, {modified, "b.txt", "b.txt"}, {untracked, "new.txt", "new.txt"}}));

    const GCDiffDelta delta = repository.diffIndex(stage, commit, QByteArray("b.txt"), 0, 0, 3).deltaAtIndex(0);
    // The old side names the blob in the commit and the new side the blob in the index, so a delta
    // leads to both contents.
    EXPECT_EQ(delta.oldFile().SHA1, repository.lookupTreeEntrySHA1(commit, "b.txt"));
    EXPECT_EQ(delta.newFile().SHA1, stage.fileAtPath("b.txt")->SHA1);
    EXPECT_EQ(delta.newFile().mode, GCFileMode::blob);
    const GCDiffDelta deletion = repository.diffIndex(stage, commit, QByteArray("a.txt"), 0, 0, 3).deltaAtIndex(0);
    // A deleted file has no new side and thus no id there; canonicalPath still gives a usable
    // path.
    EXPECT_FALSE(deletion.newFile().SHA1.has_value());
    EXPECT_EQ(deletion.canonicalPath(), "a.txt");
}

// Deltas of diffs made apart say the same exactly where their change and sides compare equal.
TEST(GCDiffSources, DeltasSayTheSameWhereTheirChangeAndSidesAreEqual)
{
    TemporaryRepository fixture;
    // c.txt is left alone throughout, so it gives no delta and the lists have three entries, not
    // four.
    const QString head = fixture.commitFiles("A", {{"a.txt", "a\n"}, {"b.txt", "b\n"}, {"c.txt", "c\n"}});
    const GCRepository repository = GCRepository::open(fixture.path());
    const GCCommit commit = repository.findCommitWithSHA1(head);
    const GCIndex stage = repository.createInMemoryIndexForCommit(commit);
    fixture.writeFile("a.txt", "a changed\n");
    fixture.writeFile("b.txt", "b changed\n");
    fixture.writeFile("new.txt", "new\n");
    const auto deltas = [&] {
        // The diff is a temporary that is gone when the lambda returns, so the deltas have to
        // remain usable without it. Each call looks at the disk afresh.
        return repository.diffWorkingDirectoryWithIndex(stage, std::nullopt, GCDiffOptionIncludeUntracked, 0, 3).deltas();
    };
    const std::vector<GCDiffDelta> before = deltas();
    fixture.writeFile("b.txt", "b changed again\n");
    // Just the mode of new.txt changes and its content stays, so a difference in mode alone must
    // make two deltas differ.
    QFile::setPermissions(fixture.path() + "/new.txt", QFile::permissions(fixture.path() + "/new.txt") | QFile::ExeOwner);
    const std::vector<GCDiffDelta> after = deltas();
    ASSERT_EQ(before.size(), 3u);
    ASSERT_EQ(after.size(), 3u);
    int same = 0;
    // All 3 x 3 = 9 pairs are compared, so deltas of different files are checked as well as the
    // two states of one file.
    for (const GCDiffDelta& a : before) {
        for (const GCDiffDelta& b : after) {
            const bool equal = a.change() == b.change() && a.oldFile() == b.oldFile() && a.newFile() == b.newFile();
            EXPECT_EQ(a.saysSameAs(b), equal) << a.canonicalPath().toStdString() << " " << b.canonicalPath().toStdString();
            same += equal ? 1 : 0;
        }
    }
    // Pins down the expected value itself: if equal were false for all pairs, a saysSameAs that
    // always answers false would pass the loop.
    EXPECT_EQ(same, 1) << "only a.txt stays as it was";
}

TEST(GCDiffPatches, LinesCarryTheirNumbersAndBytesWithoutEndOfFileMarkers)
{
    TemporaryRepository fixture;
    // "three" has no final newline here but gets one in B. The binary content needs its length
    // spelled out, because its leading zero byte would otherwise end the string at once.
    const QString first = fixture.commitFiles("A", {{"a.txt", "one\ntwo\nthree"}, {"data.bin", QByteArray("\0\1\2", 3)}});
    const QString second = fixture.commitFiles("B", {{"a.txt", "one\n2\nthree\nfour\xff\n"}, {"data.bin", QByteArray("\0\1\3", 3)}});
    const GCRepository repository = GCRepository::open(fixture.path());
    const GCDiff diff = repository.diffCommit(repository.findCommitWithSHA1(second), repository.findCommitWithSHA1(first), std::nullopt, 0, 0, 3);
    ASSERT_EQ(diff.deltaCount(), 2u);

    const GCDiffPatch text = repository.makePatchForDiffDelta(diff.deltaAtIndex(0));
    EXPECT_FALSE(text.isBinary());
    using enum GCLineDiffChange;
    // A line has no number on the side where it does not exist. "three" is deleted and added again
    // because the newline is part of its bytes, and the byte 0xFF, which is not valid UTF-8, must
    // come through as it is.
    const std::vector<GCDiffLine> expected{
        {unmodified, 1, 1, "one\n"},
        {deleted, 2, std::nullopt, "two\n"},
        {deleted, 3, std::nullopt, "three"},
        {added, std::nullopt, 2, "2\n"},
        {added, std::nullopt, 3, "three\n"},
        {added, std::nullopt, 4, "four\xff\n"},
    };
    EXPECT_EQ(text.lines(), expected);
    int hunks = 0;
    int ends = 0;
    text.enumerateUsingBeginHunkHandler([&](const GCDiffHunk& hunk) {
        ++hunks;
        EXPECT_EQ(hunk, (GCDiffHunk{1, 3, 1, 4}));
    }, nullptr, [&] { ++ends; });
    EXPECT_EQ(hunks, 1);
    EXPECT_EQ(ends, 1);

    const GCDiffPatch binary = repository.makePatchForDiffDelta(diff.deltaAtIndex(1));
    EXPECT_TRUE(binary.isBinary());
    // The zero byte makes git treat the file as binary, so there is a patch but no lines to show.
    EXPECT_TRUE(binary.lines().empty());
}

}

namespace {

struct CountCase {
    const char* name;
    // Brings the repository index from commit A to the state counted.
    std::function<void(TemporaryRepository&)> change;
    // Without this GoogleTest would print the raw bytes of the struct, as it cannot show a
    // std::function.
    friend void PrintTo(const CountCase& state, std::ostream* stream) { *stream << state.name; }
};

class GCCountIndexChangesTest : public testing::TestWithParam<CountCase> {};

// The count is what the diff of the same index has, with and without renames and type changes, whether or not a
// rename can pair files.
TEST_P(GCCountIndexChangesTest, CountsWhatTheDiffHas)
{
    // The bytes that follow the shared letter are '-' 0x2D, '.' 0x2E, '/' 0x2F and '0' 0x30. A
    // count that walks tree and index side by side has to use this order, or it would take
    // matching files for changes.
    TemporaryRepository fixture;
    // Names that sort around a folder's: "a-b.txt" < "a.txt" < "a/x.txt" < "a0.txt".
    fixture.commitFiles("A", {{"a.txt", numberedLines(30)}, {"b.txt", numberedLines(40)}, {"dir/c.txt", "c\n"},
                              {"dir/sub/d.txt", "d\n"}, {"tool.sh", "echo\n"}, {"a-b.txt", "ab\n"},
                              {"a/x.txt", "x\n"}, {"a0.txt", "0\n"}});
    // The change runs before the index is read, since it is made by git or on disk and not through
    // the library.
    GetParam().change(fixture);
    const GCRepository repository = GCRepository::open(fixture.path());
    const GCIndex index = repository.readRepositoryIndex();
    const std::optional<GCCommit> head = repository.findCommitWithSHA1(fixture.revParse("HEAD"));
    for (const GCDiffOptions options : {GCDiffOptions(0), GCDiffOptionFindRenames, GCDiffOptionFindTypeChanges,
                                        GCDiffOptionFindRenames | GCDiffOptionFindTypeChanges,
                                        GCDiffOptionFindRenames | GCDiffOptionFindCopies}) {
        // With no base, the files in the index are additions, so the same state is also counted
        // with nothing to match against.
        for (const std::optional<GCCommit>& base : {head, std::optional<GCCommit>()}) {
            SCOPED_TRACE(testing::Message() << "options " << options << (base ? "" : ", from the empty tree"));
            // The full diff is the reference. It is asked for no context lines, which do not
            // affect the number of deltas.
            EXPECT_EQ(repository.countIndexChanges(index, base, options),
                      repository.diffIndex(index, base, std::nullopt, options, 0, 0).deltas().size());
        }
    }
}

// The files of the tree last counted against are kept with the handle: counts against one commit, another and the
// first again, through one handle, are each the diff's.
TEST(GCCountIndexChanges, CountsAgainstEachCommitInTurn)
{
    TemporaryRepository fixture;
    const QString first = fixture.commitFiles("A", {{"a.txt", "a\n"}, {"dir/b.txt", "b\n"}});
    const QString second = fixture.commitFiles("B", {{"dir/b.txt", "b2\n"}, {"dir/c.txt", "c\n"}, {"d.txt", "d\n"}});
    fixture.writeFile("a.txt", "a2\n");
    fixture.git({"add", "a.txt"});
    const GCRepository repository = GCRepository::open(fixture.path());
    const GCIndex index = repository.readRepositoryIndex();
    // The base switches on every turn, so files kept from the previous commit would give the wrong
    // count: the two commits differ by 4 and 1 changes from this index.
    for (const QString& sha1 : {first, second, first, second}) {
        const std::optional<GCCommit> base = repository.findCommitWithSHA1(sha1);
        EXPECT_EQ(repository.countIndexChanges(index, base, 0),
                  repository.diffIndex(index, base, std::nullopt, 0, 0, 0).deltas().size());
    }
    // Fixed numbers guard against the count and the diff being wrong together. Against A, a.txt
    // and dir/b.txt are modified and dir/c.txt and d.txt added, which makes 4; against B just
    // a.txt differs.
    EXPECT_EQ(repository.countIndexChanges(index, repository.findCommitWithSHA1(first), 0), 4u);
    EXPECT_EQ(repository.countIndexChanges(index, repository.findCommitWithSHA1(second), 0), 1u);
}

// Each state leaves HEAD at commit A and changes the index, and the name becomes the suffix of the
// test's name.
INSTANTIATE_TEST_SUITE_P(IndexStates, GCCountIndexChangesTest,
    testing::Values(
        CountCase {"Unchanged", [](TemporaryRepository&) {}},
        CountCase {"ModifiedAddedAndDeleted", [](TemporaryRepository& fixture) {
            fixture.writeFile("a.txt", "other\n");
            fixture.writeFile("dir/new.txt", "new\n");
            fixture.git({"add", "a.txt", "dir/new.txt"});
            fixture.git({"rm", "-q", "dir/c.txt"});
        }},
        CountCase {"ModifiedBesideCloseNames", [](TemporaryRepository& fixture) {
            // Changes a file in the folder and the file sorting right after it, and adds another
            // in between, while a-b.txt and a.txt just before them stay the same.
            fixture.writeFile("a/x.txt", "x2\n");
            fixture.writeFile("a0.txt", "02\n");
            fixture.writeFile("a/y.txt", "y\n");
            fixture.git({"add", "a", "a0.txt"});
        }},
        CountCase {"Renamed", [](TemporaryRepository& fixture) { fixture.git({"mv", "b.txt", "moved.txt"}); }},
        CountCase {"ManyAdded", [](TemporaryRepository& fixture) {
            // Fifty additions and no deletion, so looking for renames finds nothing to pair them
            // with.
            for (int file = 0; file < 50; ++file)
                fixture.writeFile(QStringLiteral("junk/f%1.txt").arg(file), QByteArray::number(file) + '\n');
            fixture.git({"add", "junk"});
        }},
        CountCase {"ModeOnly", [](TemporaryRepository& fixture) {
            // Changes the mode in the index and keeps the blob, so comparing ids alone would miss
            // it.
            fixture.git({"update-index", "--chmod=+x", "tool.sh"});
        }},
        CountCase {"FileBecameALink", [](TemporaryRepository& fixture) {
            fixture.removeFile("a.txt");
            // A fatal assertion in a lambda leaves just the lambda; the test would go on with the
            // index as it was.
            ASSERT_EQ(::symlink("b.txt", fixture.filePath("a.txt").toUtf8().constData()), 0);
            fixture.git({"add", "a.txt"});
        }},
        CountCase {"FileBecameAFolder", [](TemporaryRepository& fixture) {
            // git rm also deletes the file on disk, which makes room for a folder of the same
            // name. The result is a deletion of tool.sh and an addition below it.
            fixture.git({"rm", "-q", "tool.sh"});
            fixture.writeFile("tool.sh/inside.txt", "inside\n");
            fixture.git({"add", "tool.sh/inside.txt"});
        }},
        CountCase {"OnlyMeantToBeAdded", [](TemporaryRepository& fixture) {
            fixture.writeFile("later.txt", "later\n");
            // -N records the path without its content, so the entry is in the index but is not
            // staged like the others.
            fixture.git({"add", "-N", "later.txt"});
        }},
        CountCase {"Conflicted", [](TemporaryRepository& fixture) {
            // A conflicted path has separate entries for the sides of the merge instead of one
            // normal entry, and a count by entries would take it for several files.
            EXPECT_TRUE(fixture.stopMergeOnConflict("a.txt"));
        }}),
    [](const testing::TestParamInfo<CountCase>& info) { return std::string(info.param.name); });

} // namespace
