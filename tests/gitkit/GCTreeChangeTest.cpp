/*
 * Holds GCLookupTreeChanges to libgit2's diff of a commit with its first parent. For each case the
 * test builds one base commit, lets the case make another commit or name the base itself, and
 * opens the repository once git has written them. walkedChanges and diffedChanges then turn the
 * two answers into the same plain values. The vectors are compared without sorting, so order and
 * duplicates count as well as content.
 */
#include "gitkit/GCCommit.h"
#include "gitkit/GCRepository.h"
#include "gitkit/GCTreeChange.h"
#include "tests/gitkit/GitKitTestSupport.h"
#include "tests/support/TemporaryRepository.h"

#include <algorithm>
#include <functional>
#include <ostream>

#include <gtest/gtest.h>

namespace {

// A change as a diff delta tells it: change, path, kinds and SHA-1s.
struct ComparableChange {
    GCFileDiffChange change;
    QByteArray path;
    GCFileMode oldMode;
    GCFileMode newMode;
    std::optional<QString> oldSHA1;
    std::optional<QString> newSHA1;
    friend bool operator==(const ComparableChange&, const ComparableChange&) = default;
};

// GoogleTest finds this by argument lookup, so it must stay in the namespace of its type. An
// absent SHA-1 prints as "-".
void PrintTo(const ComparableChange& change, std::ostream* out)
{
    *out << int(change.change) << ' ' << change.path.toStdString() << ' ' << int(change.oldMode) << ' ' << int(change.newMode)
         << ' ' << change.oldSHA1.value_or("-").toStdString() << ' ' << change.newSHA1.value_or("-").toStdString();
}

std::optional<QString> SHA1Of(const std::array<unsigned char, 20>& id)
{
    // An id of zero bytes stands for a side with no object, and diffedChanges gives nullopt for
    // the same side.
    if (id == std::array<unsigned char, 20> {})
        return std::nullopt;
    // The length is passed because the raw id has no terminator and may contain zero bytes; the 20
    // bytes become 40 lowercase digits.
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(id.data()), 20).toHex());
}

std::vector<ComparableChange> walkedChanges(const GCRepository& repository, const GCCommit& commit)
{
    std::vector<ComparableChange> changes;
    for (const GCTreeChange& change : GCLookupTreeChanges(repository, commit))
        changes.push_back({change.change, change.path, GCFileModeFromGitMode(change.oldMode), GCFileModeFromGitMode(change.newMode),
                           SHA1Of(change.oldID), SHA1Of(change.newID)});
    return changes;
}

// libgit2's own diff of the commit with its first parent, without rename detection.
std::vector<ComparableChange> diffedChanges(const GCRepository& repository, const GCCommit& commit)
{
    std::optional<GCCommit> parent;
    // A root commit has no first parent to take, so the parent stays empty. For a merge, the other
    // parents play no part.
    if (commit.parentCount() > 0)
        parent = repository.findCommitWithSHA1(commit.parentSHA1s().front());
    std::vector<ComparableChange> changes;
    for (const GCDiffDelta& delta : repository.diffCommit(commit, parent, std::nullopt, 0, 0, 3).deltas()) {
        const GCDiffFile oldFile = delta.oldFile();
        const GCDiffFile newFile = delta.newFile();
        // The missing side of an addition or deletion is overwritten with unreadable and nullopt,
        // whatever the delta holds there, to match what walkedChanges yields. Adding new/y.txt
        // thus compares as unreadable and no SHA-1 on the old side.
        const bool added = delta.change() == GCFileDiffChange::added;
        const bool deleted = delta.change() == GCFileDiffChange::deleted;
        changes.push_back({delta.change(), delta.canonicalPath(), added ? GCFileMode::unreadable : oldFile.mode,
                           deleted ? GCFileMode::unreadable : newFile.mode, added ? std::nullopt : oldFile.SHA1,
                           deleted ? std::nullopt : newFile.SHA1});
    }
    return changes;
}

struct ChangeCase {
    // Also the suffix of the generated test's name, so it must be unique and made of letters,
    // digits or underscores.
    const char* name;
    /// Makes the commit to compare on top of the base and returns its SHA-1.
    std::function<QString(TemporaryRepository&)> commit;
};

void PrintTo(const ChangeCase& changeCase, std::ostream* out)
{
    *out << changeCase.name;
}

// Commits what is staged and ignores unstaged edits. Without --allow-empty, the case that changes
// nothing would have no commit to make.
QString commitIndex(TemporaryRepository& fixture, const QString& message)
{
    fixture.git({"commit", "-q", "--allow-empty", "-m", message});
    return fixture.revParse("HEAD");
}

// Commits a blob of `content` at `path` with `mode`, whatever stood there.
QString commitBlobAs(TemporaryRepository& fixture, const QString& mode, const QByteArray& content, const QString& path)
{
    // The -w stores the blob; --cacheinfo records just an id.
    const QString blob = fixture.git({"hash-object", "-w", "--stdin"}, content);
    // There is no --add, so the path must already be in the index, as dir/h.txt and mod are.
    fixture.git({"update-index", "--cacheinfo", mode + "," + blob + "," + path});
    return commitIndex(fixture, "Blob as " + mode);
}

// A commit on top of HEAD whose tree is HEAD's, as git writes it, edited, and written entry by entry as edited.
QString commitEditedTreeOfHEAD(TemporaryRepository& fixture, const std::function<void(QList<RawTreeEntry>&)>& edit)
{
    QList<RawTreeEntry> entries;
    // A line reads "040000 tree <id>", a tab, then the name. Going through a number turns 040000
    // into 40000, the form tree objects store. The name is taken after the tab, so spaces in it
    // survive.
    for (const QString& line : fixture.git({"ls-tree", "HEAD"}).split('\n'))
        entries.append({QByteArray::number(line.section(' ', 0, 0).toInt(nullptr, 8), 8), line.section('\t', 1).toUtf8(),
                        line.section(' ', 2, 2).section('\t', 0, 0)});
    edit(entries);
    const QString tree = writeRawTree(fixture.gitDirectory(), entries);
    // commit-tree leaves HEAD and the index alone, so the new commit is reachable just by the
    // returned SHA-1.
    return fixture.git({"commit-tree", tree, "-p", "HEAD", "-m", "Raw"});
}

const ChangeCase changeCases[] = {
    {"NestedEdit", [](TemporaryRepository& fixture) { return fixture.commitFiles("Edit", {{"dir/sub/f.txt", "edited\n"}}); }},
    {"FoldersAddedAndDeleted",
     [](TemporaryRepository& fixture) {
         fixture.git({"rm", "-q", "-r", "old"});
         return fixture.commitFiles("Folders", {{"new/deep/x.txt", "x\n"}, {"new/y.txt", "y\n"}});
     }},
    {"FileBecomesFolderBesideSimilarNames",
     [](TemporaryRepository& fixture) {
         // Git sorts a folder as if its name ended in "/", which comes after "-" and ".". The base
         // has d, d-e, d.txt; the new tree has d-e, d.txt, d. The two entries named d therefore do
         // not meet at the same position.
         fixture.git({"rm", "-q", "d"});
         return fixture.commitFiles("Folder", {{"d/inner.txt", "inner\n"}, {"d.txt", "edited\n"}});
     }},
    {"FolderBecomesFile",
     [](TemporaryRepository& fixture) {
         fixture.git({"rm", "-q", "-r", "old"});
         return fixture.commitFiles("File", {{"old", "now a file\n"}});
     }},
    {"ModeChange",
     [](TemporaryRepository& fixture) {
         // Sets the bit in the index alone, so the blob's SHA-1 is the same on both sides.
         fixture.git({"update-index", "--chmod=+x", "script.sh"});
         return commitIndex(fixture, "Mode");
     }},
    {"ModeAndContentChange",
     [](TemporaryRepository& fixture) {
         fixture.writeFile("script.sh", "echo two\n");
         fixture.git({"add", "script.sh"});
         // Must follow the add, which would stage the work tree's mode again.
         fixture.git({"update-index", "--chmod=+x", "script.sh"});
         return commitIndex(fixture, "Mode and content");
     }},
    {"FileBecomesLink", [](TemporaryRepository& fixture) { return commitBlobAs(fixture, "120000", "dir/h.txt", "top.txt"); }},
    {"SubmoduleChangesAndOneIsAdded",
     [](TemporaryRepository& fixture) {
         // HEAD is now the amended base, while mod still records the commit from before the amend,
         // so the id really changes.
         fixture.git({"update-index", "--cacheinfo", "160000," + fixture.revParse("HEAD") + ",mod"});
         fixture.git({"update-index", "--add", "--cacheinfo", "160000," + fixture.revParse("HEAD") + ",dir/mod2"});
         return commitIndex(fixture, "Submodules");
     }},
    {"SubmoduleBecomesFile", [](TemporaryRepository& fixture) { return commitBlobAs(fixture, "100644", "file\n", "mod"); }},
    {"RenameIsDeletionAndAddition",
     [](TemporaryRepository& fixture) {
         // The content is untouched, so one blob id shows up as the old side of a deletion and the
         // new side of an addition.
         fixture.git({"mv", "dir/h.txt", "dir/sub/h2.txt"});
         return commitIndex(fixture, "Rename");
     }},
    {"BinaryFile", [](TemporaryRepository& fixture) { return fixture.commitFiles("Binary", {{"dir/bin", QByteArray("\0two", 4)}}); }},
    {"Nothing", [](TemporaryRepository& fixture) { return commitIndex(fixture, "Nothing"); }},
    {"Root", [](TemporaryRepository& fixture) { return fixture.revParse("HEAD"); }},
    // Trees git would not write: libgit2 sorts and normalises them as it reads them.
    {"OldGroupWritableModeOfTheSameFile",
     [](TemporaryRepository& fixture) {
         return commitEditedTreeOfHEAD(fixture, [](QList<RawTreeEntry>& entries) {
             for (RawTreeEntry& entry : entries) {
                 if (entry.name == "d")
                     entry.mode = "100664";
             }
         });
     }},
    {"EntriesOutOfOrder",
     [](TemporaryRepository& fixture) {
         return commitEditedTreeOfHEAD(fixture, [](QList<RawTreeEntry>& entries) {
             std::reverse(entries.begin(), entries.end());
             // Drops d, first in git's order and last once reversed. Without a real change the
             // sorted tree would equal the base, and the check for a non-empty diff would fail.
             entries.removeLast();
         });
     }},
};

class GCTreeChangeTest : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(GCTreeChangeTest, AreTheDeltasOfLibgit2sDiffWithTheFirstParent)
{
    TemporaryRepository fixture;
    fixture.commitFiles("Base", {{"dir/sub/f.txt", "f\n"}, {"dir/sub/g.txt", "g\n"}, {"dir/h.txt", "h\n"}, {"dir/bin", QByteArray("\0one", 4)},
                                 {"old/one.txt", "one\n"}, {"old/deep/two.txt", "two\n"}, {"d", "d\n"}, {"d.txt", "d.txt\n"},
                                 {"d-e", "d-e\n"}, {"top.txt", "top\n"}, {"script.sh", "echo\n"}});
    // The entry needs a commit id, so a first commit must exist. Amending then folds mod into the
    // base, which keeps it a root commit as the Root case requires.
    fixture.git({"update-index", "--add", "--cacheinfo", "160000," + fixture.revParse("HEAD") + ",mod"});
    fixture.git({"commit", "-q", "--amend", "-m", "Base"});
    const QString sha1 = GetParam().commit(fixture);

    const GCRepository repository = GCRepository::open(fixture.path());
    const GCCommit commit = repository.findCommitWithSHA1(sha1);
    const std::vector<ComparableChange> expected = diffedChanges(repository, commit);
    EXPECT_EQ(walkedChanges(repository, commit), expected);
    // Two empty lists would also compare equal, so each case but this one must produce a delta.
    if (QByteArray(GetParam().name) != "Nothing") {
        EXPECT_FALSE(expected.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Commits, GCTreeChangeTest, ::testing::ValuesIn(changeCases),
                         [](const ::testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.name); });

} // namespace
