#include "gitkit/GCCommit.h"
#include "gitkit/GCPatchIdentities.h"
#include "gitkit/GCRepository.h"
#include "tests/support/TemporaryRepository.h"

#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

class GCPatchIdentitiesTest : public ::testing::Test {
protected:
    GCCommit commit(const QString& revision) const { return live().findCommitWithSHA1(fixture.revParse(revision)); }
    GCRepository live() const { return GCRepository::open(fixture.path()); }

    /// git's own patch identity of the commit's diff against its first parent, without rename detection.
    QString gitPatchID(const QString& revision) const
    {
        const QByteArray patch = fixture.gitBytes({"diff-tree", "-p", "--no-renames", "--root", revision});
        return fixture.git({"patch-id", "--stable"}, patch).section(' ', 0, 0);
    }

    void makeExecutable(const QString& path) const
    {
        QFile file(fixture.filePath(path));
        file.setPermissions(file.permissions() | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
    }

    TemporaryRepository fixture;
    GCPatchIdentities identities;
};

// A file of ten numbered lines with line `number` replaced.
QByteArray lines(int number, const QByteArray& text)
{
    QByteArray content;
    for (int line = 1; line <= 10; ++line)
        content += (line == number ? text : "line " + QByteArray::number(line)) + "\n";
    return content;
}

TEST_F(GCPatchIdentitiesTest, TextChangesHaveGitsStablePatchID)
{
    fixture.commitFiles("Root", {{"f", lines(0, {})}, {"gone", "gone\n"}});
    fixture.commitFiles("Edit", {{"f", lines(4, "four")}});
    fixture.commitFiles("Spaces", {{"f", lines(4, "four  and\tmore ")}});
    fixture.commitFiles("Add", {{"new", "new\n"}});
    fixture.commitFiles("No final line feed", {{"new", "new"}});
    fixture.removeFile("gone");
    fixture.commitAll("Delete");
    fixture.git({"mv", "new", "moved"});
    fixture.commitAll("Rename");
    fixture.git({"update-index", "--chmod=+x", "moved"});
    fixture.git({"commit", "-q", "-m", "Mode"});

    const GCRepository repository = live();
    QStringList compared;
    for (const QString& sha1 : fixture.git({"rev-list", "HEAD"}).split('\n')) {
        const QString subject = fixture.git({"log", "-1", "--format=%s", sha1});
        SCOPED_TRACE(subject.toStdString());
        // `git patch-id` gives no identity for a patch without a hunk, such as a change of mode alone.
        const QString gitIdentity = gitPatchID(sha1);
        if (gitIdentity.isEmpty())
            continue;
        EXPECT_EQ(QString::fromLatin1(identities.patchIdentity(repository, commit(sha1)).toHex()), gitIdentity);
        compared.append(subject);
    }
    EXPECT_EQ(compared, QStringList({"Mode", "Rename", "Delete", "No final line feed", "Add", "Spaces", "Edit", "Root"}));
}

TEST_F(GCPatchIdentitiesTest, AChangeOfModeAloneComparesByItsModes)
{
    fixture.commitFiles("Base", {{"f", "f\n"}, {"g", "g\n"}});
    fixture.git({"checkout", "-q", "-b", "feature"});
    makeExecutable("f");
    fixture.commitAll("f executable");
    makeExecutable("g");
    fixture.commitAll("g executable");
    fixture.git({"checkout", "-q", "main"});
    makeExecutable("f");
    fixture.commitAll("f executable again");

    const QStringList cherry = fixture.git({"cherry", "main", "feature"}).split('\n');
    ASSERT_EQ(cherry.size(), 2);
    EXPECT_TRUE(cherry[0].startsWith("- "));
    EXPECT_TRUE(cherry[1].startsWith("+ "));
    const std::vector<bool> made = identities.findChangesMadeSince(live(), commit("main"), {commit("feature")},
                                                                   {commit("feature~1"), commit("feature")});
    EXPECT_EQ(made, std::vector<bool>({true, false}));
}

//   Base - B' - M - W' - X - Y - Merge - Empty'   main
//      \                     \_ S - B2' /
//       A - B - C - W - X2 - Empty - B2 - Bin   feature
// B' and B2' make B's and B2's change (B2' on a side branch that main merged); W' makes W's change with other
// spacing; X2 changes the binary file X changes, to other bytes; Bin changes it as X does, but from other bytes.
TEST_F(GCPatchIdentitiesTest, CommitsWhoseChangeTheOtherSideMadeAreThoseGitCherryMarks)
{
    fixture.commitFiles("Base", {{"f", lines(0, {})}, {"g", lines(0, {})}, {"h", lines(0, {})}, {"bin", QByteArray("\0one", 4)}});
    fixture.git({"checkout", "-q", "-b", "feature"});
    fixture.commitFiles("A", {{"a", "a\n"}});
    fixture.commitFiles("B", {{"f", lines(4, "B")}});
    fixture.commitFiles("C", {{"c", "c\n"}});
    fixture.commitFiles("W", {{"g", lines(2, "two words")}});
    fixture.commitFiles("X2", {{"bin", QByteArray("\0two", 4)}});
    fixture.git({"commit", "-q", "--allow-empty", "-m", "Empty"});
    fixture.commitFiles("B2", {{"h", lines(8, "B2")}});
    fixture.commitFiles("Bin", {{"bin", QByteArray("\0three", 6)}});
    fixture.git({"checkout", "-q", "main"});
    fixture.git({"cherry-pick", "feature~6"});
    fixture.commitFiles("M", {{"f", lines(4, "M")}});
    fixture.commitFiles("W'", {{"g", lines(2, "two   words")}});
    fixture.commitFiles("X", {{"bin", QByteArray("\0three", 6)}});
    fixture.commitFiles("Y", {{"bin", QByteArray("\0two", 4)}});
    fixture.git({"checkout", "-q", "-b", "side"});
    fixture.commitFiles("S", {{"s", "s\n"}});
    fixture.commitFiles("B2'", {{"h", lines(8, "B2")}});
    fixture.git({"checkout", "-q", "main"});
    fixture.git({"merge", "-q", "--no-ff", "-m", "Merge", "side"});
    fixture.git({"commit", "-q", "--allow-empty", "-m", "Empty'"});

    // "- <sha1>" for a commit whose change main has, "+ <sha1>" otherwise, oldest first.
    const QStringList cherry = fixture.git({"cherry", "main", "feature"}).split('\n');
    std::vector<GCCommit> own;
    QStringList expected;
    for (const QString& line : cherry) {
        own.push_back(commit(line.section(' ', 1, 1)));
        expected.append(line.section(' ', 0, 0) + ' ' + fixture.git({"log", "-1", "--format=%s", line.section(' ', 1, 1)}));
    }
    ASSERT_EQ(expected, QStringList({"+ A", "- B", "+ C", "- W", "+ X2", "- Empty", "- B2", "+ Bin"}));
    // `git rebase` keeps a commit that started empty, whatever `git cherry` says of it.
    expected[5] = "+ Empty";

    const std::vector<bool> made = identities.findChangesMadeSince(live(), commit("main"), {commit("feature")}, own);
    QStringList found;
    for (std::size_t index = 0; index < own.size(); ++index)
        found.append((made[index] ? "- " : "+ ") + expected[qsizetype(index)].mid(2));
    EXPECT_EQ(found, expected);
    // Asked again, the remembered identities give the same answer.
    EXPECT_EQ(identities.findChangesMadeSince(live(), commit("main"), {commit("feature")}, own), made);
}

//   Base - N' - R' - L' - More   main
//      \_ N - R - L - Part        feature
// N edits a file two folders down, R renames one, L turns a file into a link; More makes Part's change and edits
// another file as well, so that only Part's paths and text are among its own.
TEST_F(GCPatchIdentitiesTest, ChangesInFoldersRenamesAndLinksCompareAsGitCherryDoes)
{
    fixture.commitFiles("Base", {{"dir/sub/f", lines(0, {})}, {"dir/g", lines(0, {})}, {"top", "top\n"}, {"other", "other\n"}});
    const QString link = fixture.git({"hash-object", "-w", "--stdin"}, "dir/g");
    const auto makeChanges = [&](bool onMain) {
        fixture.commitFiles(onMain ? "N'" : "N", {{"dir/sub/f", lines(3, "three")}});
        fixture.git({"mv", "dir/g", "dir/sub/moved"});
        fixture.git({"commit", "-q", "-m", onMain ? "R'" : "R"});
        fixture.git({"update-index", "--cacheinfo", "120000," + link + ",top"});
        fixture.git({"commit", "-q", "-m", onMain ? "L'" : "L"});
        fixture.git({"reset", "-q", "--hard"});
        QList<QPair<QString, QByteArray>> files{{"dir/sub/f", lines(7, "seven")}};
        if (onMain)
            files.append(qMakePair(QStringLiteral("other"), QByteArray("edited\n")));
        fixture.commitFiles(onMain ? "More" : "Part", files);
    };
    fixture.git({"checkout", "-q", "-b", "feature"});
    makeChanges(false);
    fixture.git({"checkout", "-q", "main"});
    makeChanges(true);

    const QStringList cherry = fixture.git({"cherry", "main", "feature"}).split('\n');
    std::vector<GCCommit> own;
    std::vector<bool> expected;
    for (const QString& line : cherry) {
        own.push_back(commit(line.section(' ', 1, 1)));
        expected.push_back(line.startsWith("- "));
    }
    ASSERT_EQ(expected, std::vector<bool>({true, true, true, false}));
    EXPECT_EQ(identities.findChangesMadeSince(live(), commit("main"), {commit("feature")}, own), expected);
}

// Base - A'  main
//    \_ A    feature: the other side's commits since the two parted are those below none of the hidden ones
TEST_F(GCPatchIdentitiesTest, OnlyTheOtherSidesCommitsSinceTheHiddenOnesCount)
{
    fixture.commitFiles("Base", {{"f", "one\n"}});
    fixture.commitFiles("Two", {{"f", "two\n"}});
    fixture.git({"checkout", "-q", "-b", "feature", "HEAD~1"});
    fixture.commitFiles("Two again", {{"f", "two\n"}});
    const std::vector<GCCommit> own{commit("feature")};

    EXPECT_EQ(identities.findChangesMadeSince(live(), commit("main"), {commit("feature")}, own), std::vector<bool>{true});
    EXPECT_EQ(identities.findChangesMadeSince(live(), commit("main"), {commit("main")}, own), std::vector<bool>{false});
}

} // namespace
