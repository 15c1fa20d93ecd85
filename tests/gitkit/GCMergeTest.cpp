/*
 * Checks cherry-picks and merges made through GCRepository against the results of git itself, run
 * on the same commits. Parameterised cases build a small history with git, let the library combine
 * the two sides, then have git do the same work and compare tree ids. A snapshot of references and
 * reflogs is taken on both sides of the library call, before git runs, because git's own checkouts
 * and commits would change it. Separate tests use a history that is sure to conflict, to pin down
 * what the conflict handler receives, how its answer is used and how failures reach the caller.
 */
#include "gitkit/GCCommit.h"
#include "gitkit/GCError.h"
#include "gitkit/GCRepository.h"
#include "tests/support/TemporaryRepository.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <unistd.h>

namespace {

QByteArray numberedLines(int count, int changedLine = 0, const QByteArray& change = {})
{
    QByteArray text;
    for (int line = 1; line <= count; ++line)
        text += line == changedLine ? change + "\n" : "line " + QByteArray::number(line) + "\n";
    return text;
}

// The target is stored as given and resolves from the link's own folder, which is why
// folder/new-link has to point to "../b.txt" to reach the top-level file. A failed ASSERT_EQ
// leaves only this helper; the calling step carries on.
void makeLink(TemporaryRepository& repository, const QString& path, const QString& target)
{
    // symlink() fails when the path already exists, so whatever is there has to go first. This is
    // what lets a case turn a regular file into a link.
    repository.removeFile(path);
    QDir().mkpath(QFileInfo(repository.filePath(path)).absolutePath());
    ASSERT_EQ(::symlink(target.toUtf8().constData(), repository.filePath(path).toUtf8().constData()), 0);
}

// Adds the execute bits to the present permissions, so the file must already exist. Git records
// this as a change of mode from 100644 to 100755 with the same blob.
void makeExecutable(TemporaryRepository& repository, const QString& path)
{
    QFile file(repository.filePath(path));
    file.setPermissions(file.permissions() | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
}

// The content stays identical, so git can pair the old and new paths as an exact rename. git mv
// doesn't create the destination folder, so `to` must lie in one that exists.
void renameFile(TemporaryRepository& repository, const QString& from, const QString& to)
{
    repository.git({"mv", from, to});
}

// Everything that records where references point or pointed: the references and every reflog file.
QString referenceState(const TemporaryRepository& repository)
{
    QString state = repository.git({"for-each-ref", "--format=%(refname) %(objectname)"});
    // for-each-ref doesn't list HEAD, so a switch to another branch would go unnoticed without
    // this line.
    state += "\nHEAD " + repository.git({"symbolic-ref", "-q", "HEAD"});
    // Reflogs catch what the reference values can't: a branch moved away and back has the same id
    // again but gains log entries.
    QDirIterator logs(repository.gitDirectory() + "/logs", QDir::Files, QDirIterator::Subdirectories);
    while (logs.hasNext()) {
        const QString path = logs.next();
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        state += "\n" + path + ":" + QString::fromUtf8(file.readAll());
    }
    return state;
}

using Step = std::function<void(TemporaryRepository&)>;

// One scenario, run against a fresh repository. The steps only change the working folder or the
// index; CaseRepository makes the commits, so a step shouldn't commit by itself.
struct MergeCase {
    const char* name;
    Step base;      // empty: the picked side is a root commit and the merge has no common ancestor
    Step ours;
    Step theirs;
    bool ontoNothing = false;  // cherry-pick only: pick onto the empty tree
};

// GoogleTest finds this by argument-dependent lookup and uses it to show the parameter by name
// instead of as raw bytes.
void PrintTo(const MergeCase& mergeCase, std::ostream* stream)
{
    *stream << mergeCase.name;
}

// The three commits of a case, made with git:
//   B - O  main (ours)
//    `- T  theirs
// Without a base, T is a root commit of its own and O has only the files that `ours` writes.
struct CaseRepository {
    TemporaryRepository fixture;
    QString base, ours, theirs;

    // Theirs is built before ours, and the repository ends on main with O checked out. The oracle
    // methods below rely on that starting point.
    explicit CaseRepository(const MergeCase& mergeCase)
    {
        // The tests expect this name as committer or author of the library's commits, so it has to
        // be in the configuration before the library opens the repository.
        fixture.git({"config", "user.name", "Quinn Merger"});
        fixture.git({"config", "user.email", "quinn@example.com"});
        if (mergeCase.base) {
            mergeCase.base(fixture);
            base = fixture.commitAll("Base");
            fixture.git({"checkout", "-q", "-b", "theirs"});
        } else {
            // main needs a commit to come back to after the orphan branch. O is committed on top
            // of it, so its tree also holds ours-root.txt. `base` stays empty, which
            // optionalCommit later turns into "no ancestor".
            fixture.commitFiles("Ours root", {{"ours-root.txt", "ours\n"}});
            fixture.git({"checkout", "-q", "--orphan", "theirs"});
            // An orphan checkout keeps the index and files of the previous branch. Without this
            // removal ours-root.txt would end up in T as well.
            fixture.git({"rm", "-rfq", "."});
        }
        mergeCase.theirs(fixture);
        theirs = fixture.commitAll("Theirs");
        // Brings the working folder back to the base, or to the "Ours root" commit, so that `ours`
        // doesn't start from the files of T.
        fixture.git({"checkout", "-q", "main"});
        mergeCase.ours(fixture);
        ours = fixture.commitAll("Ours");
    }

    // The reference answer for a pick of T. It moves HEAD and writes reflogs, so call it only
    // after the last referenceState comparison.
    QString gitCherryPickTree(bool ontoNothing)
    {
        if (ontoNothing) {
            // A pick onto the empty tree needs a branch without commits and an empty index and
            // working folder, which these two commands provide.
            fixture.git({"checkout", "-q", "--orphan", "oracle"});
            fixture.git({"rm", "-rfq", "--ignore-unmatch", "."});
        } else {
            fixture.git({"checkout", "-q", "--detach", ours});
        }
        // On an unborn branch git refuses the options that look at HEAD's commit.
        const QStringList keepEmpty = ontoNothing ? QStringList{} : QStringList{"--keep-redundant-commits"};
        // A pick that changes nothing makes git stop with an error unless told to keep it.
        // TheSameAdditionOnBothSides needs this: ours already has same.txt, so the picked change
        // is empty.
        const int status = fixture.gitExitCode(QStringList{"cherry-pick", "--no-edit"} + keepEmpty + QStringList{theirs});
        EXPECT_EQ(status, 0) << "git cherry-pick conflicted";
        // Only trees are compared, since commit ids also depend on messages, parents and times.
        const QString tree = fixture.revParse("HEAD^{tree}");
        // The forced checkout drops anything a conflicted pick left behind.
        fixture.git({"checkout", "-q", "-f", "main"});
        return tree;
    }

    // The reference answer for merging T into O. Like the pick, it must run after the reference
    // snapshots have been compared.
    QString gitMergeTree()
    {
        // With HEAD detached the merge commit doesn't advance main, which keeps pointing to O.
        fixture.git({"checkout", "-q", "--detach", ours});
        // git refuses to merge histories without a common ancestor unless this option is given;
        // the RootCommit case depends on it.
        const int status = fixture.gitExitCode({"merge", "-q", "--no-edit", "--allow-unrelated-histories", theirs});
        EXPECT_EQ(status, 0) << "git merge conflicted";
        const QString tree = fixture.revParse("HEAD^{tree}");
        fixture.git({"checkout", "-q", "-f", "main"});
        return tree;
    }
};

std::optional<GCCommit> optionalCommit(const GCRepository& repository, const QString& sha1)
{
    if (sha1.isEmpty())
        return std::nullopt;
    return repository.findCommitWithSHA1(sha1);
}

// Handler for cases that must merge by themselves. It records the failure with the first
// conflicted path, then refuses, which makes the library call throw and ends the test.
const GCRepository::ConflictHandler failOnConflict = [](const GCIndex& index, const std::optional<GCCommit>&, const GCCommit&,
                                                        const std::vector<GCCommit>&, const QString&) -> std::optional<GCCommit> {
    ADD_FAILURE() << "unexpected conflict on " << index.conflicts().value(0).path.toStdString();
    return std::nullopt;
};

// Two empty fixtures rather than one, so that each suite can be given its own list of cases.
class GCCherryPickAgainstGit : public testing::TestWithParam<MergeCase> {};
class GCMergeAgainstGit : public testing::TestWithParam<MergeCase> {};

TEST_P(GCCherryPickAgainstGit, MakesTheTreeGitMakes)
{
    const MergeCase& mergeCase = GetParam();
    CaseRepository setup(mergeCase);
    const GCRepository repository = GCRepository::open(setup.fixture.path());
    const GCCommit picked = repository.findCommitWithSHA1(setup.theirs);
    // Without an onto commit the result is expected to have no parents at all, as checked below.
    const std::optional<GCCommit> onto = mergeCase.ontoNothing ? std::nullopt : optionalCommit(repository, setup.ours);
    const std::optional<GCCommit> ancestor = optionalCommit(repository, setup.base);

    const QString before = referenceState(setup.fixture);
    const GCCommit result = repository.cherryPickCommit(picked, onto, ancestor, "Picked\n", failOnConflict);
    EXPECT_EQ(referenceState(setup.fixture), before);

    EXPECT_EQ(result.treeSHA1(), setup.gitCherryPickTree(mergeCase.ontoNothing));
    EXPECT_EQ(result.parentSHA1s(), onto ? QStringList{onto->SHA1()} : QStringList{});
    EXPECT_EQ(result.message(), "Picked\n");
    // A pick keeps the author of the picked commit, while the committer is the configured
    // identity.
    EXPECT_EQ(result.author(), picked.author());
    EXPECT_EQ(result.committerName(), "Quinn Merger");
}

TEST_P(GCMergeAgainstGit, MakesTheTreeGitMakes)
{
    const MergeCase& mergeCase = GetParam();
    CaseRepository setup(mergeCase);
    const GCRepository repository = GCRepository::open(setup.fixture.path());
    const GCCommit merged = repository.findCommitWithSHA1(setup.theirs);
    const GCCommit into = repository.findCommitWithSHA1(setup.ours);

    const QString before = referenceState(setup.fixture);
    const GCCommit result = repository.mergeCommit(merged, into, optionalCommit(repository, setup.base), "Merge\n", failOnConflict);
    EXPECT_EQ(referenceState(setup.fixture), before);

    EXPECT_EQ(result.treeSHA1(), setup.gitMergeTree());
    // The parent order is the reverse of the argument order: the commit merged into comes first,
    // as in git.
    EXPECT_EQ(result.parentSHA1s(), (QStringList{into.SHA1(), merged.SHA1()}));
    EXPECT_EQ(result.message(), "Merge\n");
    // A merge is a new commit, so here the author too comes from the configuration.
    EXPECT_EQ(result.authorName(), "Quinn Merger");
}

// The files are long enough that a one-line edit leaves most of the text alike, so rename
// detection still pairs them and distant edits don't touch. mergeCases copies this function during
// static initialisation, so it must stay defined above it.
const Step standardBase = [](TemporaryRepository& r) {
    r.writeFile("a.txt", numberedLines(20));
    r.writeFile("b.txt", "b\n");
    r.writeFile("folder/deep/c.txt", numberedLines(12));
    r.writeFile("script.sh", "echo hello\n");
    makeLink(r, "link", "a.txt");
};

const std::vector<MergeCase> mergeCases{
        MergeCase{"EditsInDifferentFiles", standardBase,
                  [](TemporaryRepository& r) { r.writeFile("b.txt", "b ours\n"); },
                  [](TemporaryRepository& r) { r.writeFile("a.txt", numberedLines(20, 3, "theirs")); }},
        MergeCase{"EditsInOneFileApart", standardBase,
                  [](TemporaryRepository& r) { r.writeFile("a.txt", numberedLines(20, 18, "ours")); },
                  [](TemporaryRepository& r) { r.writeFile("a.txt", numberedLines(20, 2, "theirs")); }},
        MergeCase{"AdditionsOnBothSides", standardBase,
                  [](TemporaryRepository& r) { r.writeFile("folder/ours.txt", "ours\n"); },
                  [](TemporaryRepository& r) { r.writeFile("folder/deep/er/theirs.txt", "theirs\n"); }},
        MergeCase{"TheSameAdditionOnBothSides", standardBase,
                  [](TemporaryRepository& r) { r.writeFile("same.txt", "same\n"); },
                  [](TemporaryRepository& r) { r.writeFile("same.txt", "same\n"); }},
        MergeCase{"Deletions", standardBase,
                  [](TemporaryRepository& r) { r.removeFile("b.txt"); },
                  [](TemporaryRepository& r) { r.removeFile("folder/deep/c.txt"); }},
        MergeCase{"RenameOnOurSideEditOnTheirs", standardBase,
                  [](TemporaryRepository& r) { renameFile(r, "a.txt", "folder/renamed.txt"); },
                  [](TemporaryRepository& r) { r.writeFile("a.txt", numberedLines(20, 7, "theirs")); }},
        MergeCase{"RenameOnTheirSideEditOnOurs", standardBase,
                  [](TemporaryRepository& r) { r.writeFile("folder/deep/c.txt", numberedLines(12, 1, "ours")); },
                  [](TemporaryRepository& r) { renameFile(r, "folder/deep/c.txt", "moved.txt"); }},
        MergeCase{"ModeChangeAndEdit", standardBase,
                  [](TemporaryRepository& r) { r.writeFile("script.sh", "echo hello\necho again\n"); },
                  [](TemporaryRepository& r) { makeExecutable(r, "script.sh"); }},
        MergeCase{"SymbolicLinks", standardBase,
                  [](TemporaryRepository& r) { makeLink(r, "folder/new-link", "../b.txt"); },
                  [](TemporaryRepository& r) { makeLink(r, "link", "b.txt"); }},
        MergeCase{"FileBecomesALink", standardBase,
                  [](TemporaryRepository& r) { r.writeFile("a.txt", numberedLines(20, 20, "ours")); },
                  [](TemporaryRepository& r) { makeLink(r, "b.txt", "a.txt"); }},
        MergeCase{"FolderReplacedByAFile", standardBase,
                  [](TemporaryRepository& r) { r.writeFile("b.txt", "ours\n"); },
                  [](TemporaryRepository& r) {
                      // The folder has to be gone before a file can take its name. Ours touches
                      // only b.txt, so nothing inside the folder conflicts with its removal.
                      r.git({"rm", "-rq", "folder"});
                      r.writeFile("folder", "now a file\n");
                  }},
        MergeCase{"RootCommit", nullptr,
                  [](TemporaryRepository& r) { r.writeFile("ours.txt", "ours\n"); },
                  [](TemporaryRepository& r) {
                      r.writeFile("theirs/file.txt", "theirs\n");
                      makeLink(r, "theirs/link", "file.txt");
                  }},
        MergeCase{"OntoNothing", standardBase,
                  [](TemporaryRepository& r) { r.writeFile("b.txt", "ours\n"); },
                  [](TemporaryRepository& r) {
                      // Relative to the base, theirs only adds these two paths. The base files are
                      // unchanged in theirs and absent from the empty tree, so they stay absent
                      // and the result holds just the contents of new/.
                      r.writeFile("new/one.txt", "one\n");
                      makeLink(r, "new/link", "one.txt");
                  },
                  true},
};

// mergeCommit takes a real commit to merge into, so a case that picks onto nothing has no merge
// counterpart.
std::vector<MergeCase> casesWithACommitToMergeInto()
{
    std::vector<MergeCase> result;
    std::copy_if(mergeCases.begin(), mergeCases.end(), std::back_inserter(result), [](const MergeCase& mergeCase) { return !mergeCase.ontoNothing; });
    return result;
}

// Becomes the last part of the test name, as in
// Cases/GCMergeAgainstGit.MakesTheTreeGitMakes/Deletions. GoogleTest therefore needs case names
// that are unique and made of letters, digits or underscores.
std::string caseName(const testing::TestParamInfo<MergeCase>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, GCCherryPickAgainstGit, testing::ValuesIn(mergeCases), caseName);
INSTANTIATE_TEST_SUITE_P(Cases, GCMergeAgainstGit, testing::ValuesIn(casesWithACommitToMergeInto()), caseName);

// B - O  main: a.txt line 5 "ours"
//  `- T  theirs: a.txt line 5 "theirs"
struct ConflictingRepository {
    TemporaryRepository fixture;
    QString base, ours, theirs;
    ConflictingRepository()
    {
        fixture.git({"config", "user.name", "Quinn Merger"});
        fixture.git({"config", "user.email", "quinn@example.com"});
        base = fixture.commitFiles("Base", {{"a.txt", numberedLines(10)}, {"other.txt", "other\n"}});
        fixture.git({"checkout", "-q", "-b", "theirs"});
        theirs = fixture.commitFiles("Theirs", {{"a.txt", numberedLines(10, 5, "theirs")}, {"added.txt", "added\n"}});
        fixture.git({"checkout", "-q", "main"});
        ours = fixture.commitFiles("Ours", {{"a.txt", numberedLines(10, 5, "ours")}});
    }
};

TEST(GCMergeConflicts, TheHandlerGetsTheConflictedIndexAndItsAnswerIsTheResult)
{
    ConflictingRepository setup;
    const GCRepository repository = GCRepository::open(setup.fixture.path());
    const GCCommit picked = repository.findCommitWithSHA1(setup.theirs);
    const GCCommit onto = repository.findCommitWithSHA1(setup.ours);
    const QString before = referenceState(setup.fixture);

    // The handler is expected once for the whole operation, with all conflicts in a single index.
    int calls = 0;
    const GCCommit result = repository.cherryPickCommit(picked, onto, repository.findCommitWithSHA1(setup.base), "Pick\n",
        [&](const GCIndex& index, const std::optional<GCCommit>& ourCommit, const GCCommit& theirCommit,
            const std::vector<GCCommit>& parents, const QString& message) -> std::optional<GCCommit> {
            ++calls;
            // An index held in memory leaves the repository's own index file out of the operation.
            EXPECT_TRUE(index.isInMemory());
            const QList<GCIndexConflict> conflicts = index.conflicts();
            EXPECT_EQ(conflicts.size(), 1);
            EXPECT_EQ(conflicts.value(0).path, "a.txt");
            EXPECT_EQ(conflicts.value(0).status, GCIndexConflictStatus::bothModified);
            // Paths that merged cleanly are already in the index, so the handler has only the
            // conflicts to settle.
            EXPECT_TRUE(index.fileAtPath("added.txt").has_value());
            EXPECT_EQ(ourCommit, onto);
            EXPECT_EQ(theirCommit, picked);
            // The parents are those of the commit to be made. For a pick that is `onto` alone; the
            // picked commit isn't among them.
            EXPECT_EQ(parents, std::vector<GCCommit>{onto});
            EXPECT_EQ(message, "Pick\n");
            // Resolve to our side and build the answer from the index.
            GCIndexFile resolution{"a.txt", conflicts.value(0).ourFileMode, *conflicts.value(0).ourBlobSHA1, {}};
            // Must come before the commit is created: a tree holds one entry per path, while a
            // conflicted path has several versions in the index.
            repository.clearConflictForFile("a.txt", index, resolution);
            // The message differs from the "Pick\n" passed in, so the check below can tell the
            // handler's commit from one the library made itself.
            return repository.createCommitFromIndex(index, parents, "Resolved\n");
        });

    EXPECT_EQ(calls, 1);
    EXPECT_EQ(result.message(), "Resolved\n");
    EXPECT_EQ(result.parentSHA1s(), QStringList{setup.ours});
    // a.txt comes from our side through the resolution, added.txt from theirs through the clean
    // merge, so the two checks cover both sources.
    EXPECT_EQ(repository.lookupTreeEntrySHA1(result, "a.txt"), repository.lookupTreeEntrySHA1(onto, "a.txt"));
    EXPECT_EQ(repository.lookupTreeEntrySHA1(result, "added.txt"), repository.lookupTreeEntrySHA1(picked, "added.txt"));
    EXPECT_EQ(referenceState(setup.fixture), before);
}

TEST(GCMergeConflicts, AConflictingMergeHandsOverBothParents)
{
    ConflictingRepository setup;
    const GCRepository repository = GCRepository::open(setup.fixture.path());
    const GCCommit merged = repository.findCommitWithSHA1(setup.theirs);
    const GCCommit into = repository.findCommitWithSHA1(setup.ours);
    std::vector<GCCommit> handedParents;
    const GCCommit result = repository.mergeCommit(merged, into, repository.findCommitWithSHA1(setup.base), "Merge\n",
        [&](const GCIndex& index, const std::optional<GCCommit>&, const GCCommit&, const std::vector<GCCommit>& parents,
            const QString&) -> std::optional<GCCommit> {
            EXPECT_TRUE(index.hasConflicts());
            // Copied out so that the parents can be checked after the handler has returned.
            handedParents = parents;
            // This commit doesn't have the offered parents or message, so getting it back shows
            // that the answer is passed on unchanged.
            return merged;  // any commit the handler answers with is the result
        });
    EXPECT_EQ(result, merged);
    EXPECT_EQ(handedParents, (std::vector<GCCommit>{into, merged}));
}

TEST(GCMergeConflicts, AHandlerThatRefusesOrThrowsFailsTheCall)
{
    ConflictingRepository setup;
    const GCRepository repository = GCRepository::open(setup.fixture.path());
    const GCCommit picked = repository.findCommitWithSHA1(setup.theirs);
    const GCCommit onto = repository.findCommitWithSHA1(setup.ours);
    const std::optional<GCCommit> base = repository.findCommitWithSHA1(setup.base);
    const QString before = referenceState(setup.fixture);

    auto refuse = [](const GCIndex&, const std::optional<GCCommit>&, const GCCommit&, const std::vector<GCCommit>&,
                     const QString&) -> std::optional<GCCommit> { return std::nullopt; };
    // Attempts 0 and 1 refuse a pick and a merge; attempt 2 passes no handler, which must count as
    // a refusal too. All three must throw GCErrorCodeUser.
    for (int attempt = 0; attempt < 3; ++attempt) {
        try {
            if (attempt == 0)
                repository.cherryPickCommit(picked, onto, base, "Pick\n", refuse);
            else if (attempt == 1)
                repository.mergeCommit(picked, onto, base, "Merge\n", refuse);
            else
                repository.cherryPickCommit(picked, onto, base, "Pick\n", nullptr);
            // Reached only when the call didn't throw. It records the failure without leaving the
            // loop, so the remaining attempts still run.
            ADD_FAILURE() << "a refused conflict succeeded in attempt " << attempt;
        } catch (const GCError& error) {
            EXPECT_EQ(error.code(), GCErrorCodeUser);
        }
    }

    // A type of the test's own, so that catching it proves the handler's exception arrives as it
    // was thrown and not converted to a GCError.
    struct HandlerError : std::runtime_error {
        using std::runtime_error::runtime_error;
    };
    EXPECT_THROW(repository.cherryPickCommit(picked, onto, base, "Pick\n",
                     [](const GCIndex&, const std::optional<GCCommit>&, const GCCommit&, const std::vector<GCCommit>&,
                         const QString&) -> std::optional<GCCommit> { throw HandlerError("no"); }),
        HandlerError);
    // Covers all the failed calls above at once: none of them may leave a trace in references or
    // reflogs.
    EXPECT_EQ(referenceState(setup.fixture), before);
}

TEST(GCMergeConflicts, CommitsMadeInMemoryNeedAnIdentity)
{
    ConflictingRepository setup;
    // Removed only after the fixture has made its commits, which needed it, and before the library
    // opens the repository. The email stays, so a missing name alone must be enough to fail.
    setup.fixture.git({"config", "--unset", "user.name"});
    const GCRepository repository = GCRepository::open(setup.fixture.path());
    try {
        const GCCommit base = repository.findCommitWithSHA1(setup.base);
        // The merged commit is also the ancestor, so that side brings no changes and no conflict
        // can arise. The call gets as far as creating the commit, where the identity is needed.
        repository.mergeCommit(base, repository.findCommitWithSHA1(setup.ours), base, "Merge\n", failOnConflict);
        FAIL() << "merged without an identity";
    } catch (const GCError& error) {
        // Callers mustn't mistake a missing identity for a missing object. Any other code is
        // accepted here.
        EXPECT_NE(error.code(), GCErrorCodeNotFound);
    }
}

}
