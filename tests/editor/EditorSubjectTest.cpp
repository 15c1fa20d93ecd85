/*
 * Checks that an identifier yields the right kind of subject, and that the subject reports the
 * right message, changes, revisions and editability. A table covers the choice of kind: each row
 * brings the open model into some state, returns an identifier and names the expected kind. The
 * other subject tests follow the same order of history, editor, pause and subject, because the
 * kind depends on where a rewrite is paused when the subject is made. The last suite checks the
 * completion of messages on plain values, without a repository.
 */
#include "tests/editor/EditorTestSupport.h"
#include "tests/support/QtPrinters.h"

#include "editor/CommitEditorSubject.h"
#include "editor/DoughEditorSubject.h"
#include "model/MessageOnlyCommit.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// ---- The factory ----

class SubjectFactoryTest;

// One row of the factory table. The identifier comes from a function because lineages can be
// looked up only after the test has made its history and opened the editor.
struct FactoryCase {
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char* name;
    /// Puts the repository in shape and answers the identifier to make a subject of.
    std::function<EditorSubjectIdentifier(SubjectFactoryTest& test)> arrange;
    // The text that subjectKind() gives for the subject, with "none" where no subject is made.
    QString expectedKind;
};

// Makes the inherited helpers public, because the arrange functions of the table stand outside the
// class and can't reach protected members.
class SubjectFactoryTest : public EditorTest, public testing::WithParamInterface<FactoryCase> {
public:
    using EditorTest::commitIdentifier;
    using EditorTest::lineageOf;
    using EditorTest::pauseForEditing;
    using EditorTest::pauseOnConflict;
    using EditorTest::shaA;
    using EditorTest::shaB;
    using EditorTest::shaC;
    using EditorTest::shaD;
};

// A - B - C - D  main
TEST_P(SubjectFactoryTest, MakesTheSubjectOfTheIdentifier)
{
    commitLinearHistory();
    openEditor();
    // Has to run between opening the editor and making the subject, since it may pause a rewrite
    // that decides the kind.
    const EditorSubjectIdentifier identifier = GetParam().arrange(*this);
    EXPECT_EQ(subjectKind(subjectFor(identifier).get()), GetParam().expectedKind);
}

// The same identifier can lead to different kinds: the dough is editable without a rewrite but not
// during a pause, and B is a being-edited commit when the rewrite waits at it but an ordinary
// editable one when the conflict is at C.
const FactoryCase factoryCases[] = {
    {"DoughWithoutRewrite", [](SubjectFactoryTest&) { return EditorSubjectIdentifier::dough(); }, "EditableDough"},
    {"DoughWhileRewritePaused",
     [](SubjectFactoryTest& t) {
         t.pauseForEditing({t.shaB});
         return EditorSubjectIdentifier::dough();
     },
     "Dough"},
    {"NoCommits", [](SubjectFactoryTest&) { return EditorSubjectIdentifier::commits({}); }, "CommitList"},
    {"TwoCommits",
     [](SubjectFactoryTest& t) { return EditorSubjectIdentifier::commits({t.lineageOf(t.shaD), t.lineageOf(t.shaC)}); },
     "CommitList"},
    {"UneditedCommit", [](SubjectFactoryTest& t) { return t.commitIdentifier(t.shaC); }, "EditableCommit"},
    {"PausingCommit",
     [](SubjectFactoryTest& t) {
         t.pauseForEditing({t.shaB});
         return t.commitIdentifier(t.shaB);
     },
     "BeingEditedCommit"},
    {"CommitAbovePausingCommit",
     [](SubjectFactoryTest& t) {
         // D comes after the pause at B and keeps the kind that it has without a rewrite.
         t.pauseForEditing({t.shaB});
         return t.commitIdentifier(t.shaD);
     },
     "EditableCommit"},
    {"ConflictingCommit",
     [](SubjectFactoryTest& t) {
         t.pauseOnConflict();
         return t.commitIdentifier(t.shaC);
     },
     "ConflictingCommit"},
    {"CommitBesideConflict",
     [](SubjectFactoryTest& t) {
         t.pauseOnConflict();
         return t.commitIdentifier(t.shaB);
     },
     "EditableCommit"},
    {"UnknownLineage", [](SubjectFactoryTest&) { return EditorSubjectIdentifier::commits({QUuid::createUuid()}); },
     "none"},
};

// Names the cases after their rows, as in ".../NoCommits"; without this function they would be
// numbered.
INSTANTIATE_TEST_SUITE_P(Identifiers, SubjectFactoryTest, testing::ValuesIn(factoryCases),
                         [](const testing::TestParamInfo<FactoryCase>& info) { return std::string(info.param.name); });

class EditorSubjectTest : public EditorTest { };

TEST_F(EditorSubjectTest, NoSubjectWithoutRepository)
{
    // Without a repository even an empty commit list gives null, although it makes a CommitList
    // subject in an open editor.
    EditorViewController bare;
    EXPECT_EQ(EditorSubjectIdentifier::dough().makeSubject(bare), nullptr);
    EXPECT_EQ(EditorSubjectIdentifier::commits({}).makeSubject(bare), nullptr);
}

// A - B ----- M  main
//  \         /
//   C ----- D    side
TEST_F(EditorSubjectTest, MergedInCommitIsReadOnlyCommitSubject)
{
    commitMergedSideBranch();
    openEditor();
    // A merged-in commit is shown once its merge is opened, which reads the merge's list.
    ASSERT_EQ(model->secondaryAncestorsOfMerge(model->cachedPhysicalHeadCommits().front().lineageID()).size(), 2u);
    // The side branch ends at D, which main reaches through the second parent of M.
    const QString side = repository.revParse(QStringLiteral("side"));
    const std::unique_ptr<EditorSubject> subject = subjectFor(commitIdentifier(side));
    // A null subject would fail here, before it is dereferenced below.
    ASSERT_EQ(subjectKind(subject.get()), "Commit");
    EXPECT_FALSE(subject->changesAreEditable());
    EXPECT_EQ(subject->status(), EditorSubjectStatus::blank());
    // The read-only subject gives no view at all, rather than an empty bar.
    EXPECT_EQ(subject->makeActionView(), nullptr);
}

// ---- What the subjects report ----

TEST_F(EditorSubjectTest, CommitReportsMessageIdentityAndRevisions)
{
    commitLinearHistory();
    openEditor();
    const std::unique_ptr<EditorSubject> subject = subjectFor(commitIdentifier(shaB));
    // The first line becomes the title. The body keeps its final newline.
    EXPECT_EQ(subject->message(), (EditorViewCommitMessage {"Set f to 2", "The second value.\n"}));
    ASSERT_TRUE(subject->physicalCommitIdentity().has_value());
    EXPECT_EQ(subject->physicalCommitIdentity()->sha1, shaB);
    // The expected name is read from git, so the test doesn't depend on which identity made the
    // commit.
    EXPECT_EQ(subject->physicalCommitIdentity()->author.name, repository.git({"log", "-1", "--format=%an", shaB}));
    // The caret names the first parent, so the pair spans exactly the changes of B.
    EXPECT_EQ(subject->difftoolRevisions(), (QStringList {shaB + "^", shaB}));
    const std::optional<DoughChanges> changes = subject->changes();
    ASSERT_TRUE(changes.has_value());
    EXPECT_EQ(changes->baseCommit->SHA1(), shaA);
    // A commit has no stage apart from its content, so both sides are the same and the base is its
    // parent A.
    EXPECT_EQ(changes->workingDirectory, changes->stage);
    EXPECT_FALSE(subject->changesAreEditable());
}

TEST_F(EditorSubjectTest, RootCommitRevisionsBeginWithEmptyTree)
{
    commitLinearHistory();
    openEditor();
    const std::unique_ptr<EditorSubject> subject = subjectFor(commitIdentifier(shaA));
    // The root has no parent, so "A^" would not resolve; git's fixed id of the empty tree takes
    // its place.
    EXPECT_EQ(subject->difftoolRevisions(), (QStringList {"4b825dc642cb6eb9a060e54bf8d69288fbee4904", shaA}));
    EXPECT_FALSE(subject->changes()->baseCommit.has_value());
}

TEST_F(EditorSubjectTest, DoughRevisionsOnUnbornBranchBeginWithEmptyTree)
{
    // The revisions of the dough name a snapshot stored in the repository, and making a commit for
    // it needs an identity.
    setGitIdentity();
    repository.writeFile("new", "content\n");
    openEditor();
    const QStringList revisions = *subjectFor(EditorSubjectIdentifier::dough())->difftoolRevisions();
    ASSERT_EQ(revisions.size(), 2);
    EXPECT_EQ(revisions[0], EditorSubject::emptyTreeSHA1);
    // The file was never staged, so the snapshot must take in untracked files too.
    EXPECT_EQ(repository.git({"ls-tree", "--name-only", revisions[1]}), "new");
}

TEST_F(EditorSubjectTest, DoughRevisionsBracketSnapshotOnHead)
{
    setGitIdentity();
    commitLinearHistory();
    // The change is left unstaged: the snapshot has to hold the working directory, not the index.
    repository.writeFile("f", "changed\n");
    openEditor();
    const QStringList revisions = *subjectFor(EditorSubjectIdentifier::dough())->difftoolRevisions();
    ASSERT_EQ(revisions.size(), 2);
    // The first revision is the second with a caret added, not a hash of its own. Resolving it
    // gives the tip D, so the snapshot sits directly on HEAD.
    EXPECT_EQ(revisions[0], revisions[1] + "^");
    EXPECT_EQ(repository.git({"rev-parse", revisions[0]}), shaD);
    EXPECT_EQ(repository.git({"show", revisions[1] + ":f"}), "changed");
}

TEST_F(EditorSubjectTest, MessageOnlyCommitHasNoChangesAndNoRevisions)
{
    commitLinearHistory();
    openEditor();
    // The subject is built directly, because the fresh lineage belongs to no commit in the history
    // and the factory would find nothing.
    const CommitEditorSubject subject(editor.get(), AnyCommit(MessageOnlyCommit(QUuid::createUuid(), "Only words")));
    EXPECT_EQ(subject.changes(), std::nullopt);
    EXPECT_EQ(subject.difftoolRevisions(), std::nullopt);
    EXPECT_EQ(subject.physicalCommitIdentity(), std::nullopt);
    // A message of one line becomes the title and leaves the body empty.
    EXPECT_EQ(subject.message(), (EditorViewCommitMessage {"Only words", ""}));
}

TEST_F(EditorSubjectTest, CommitListReportsItsCountOnly)
{
    commitLinearHistory();
    openEditor();
    const std::unique_ptr<EditorSubject> subject = subjectFor(
        EditorSubjectIdentifier::commits({lineageOf(shaD), lineageOf(shaC), lineageOf(shaB)}));
    // Three lineages give "3 commits"; no message of the selected commits is used.
    EXPECT_EQ(subject->message(), (EditorViewCommitMessage {"3 commits", ""}));
    EXPECT_EQ(subject->changes(), std::nullopt);
    EXPECT_EQ(subject->difftoolRevisions(), std::nullopt);
    EXPECT_FALSE(subject->changesAreEditable());
}

TEST_F(EditorSubjectTest, SavedDoughIsReportedInsteadOfDisk)
{
    commitLinearHistory();
    openEditor();
    // The changes are read before f is written below, so the saved state and the disk differ by
    // the time the subject is asked.
    const DoughChanges saved = model->readPhysicalChanges();
    // No rewrite is pending here, so it is the saved dough state alone that keeps the disk from
    // being read.
    model->adoptPendingRewrite(std::nullopt, VirtualizedRepository::DoughState {VirtualizedRepository::DoughState::Saved {saved}});
    repository.writeFile("f", "on disk\n");
    deliverChanges();
    const std::optional<DoughChanges> reported = subjectFor(EditorSubjectIdentifier::dough())->changes();
    ASSERT_TRUE(reported.has_value());
    EXPECT_EQ(reported->workingDirectory, saved.workingDirectory);
}

TEST_F(EditorSubjectTest, EditabilityFollowsSubject)
{
    commitLinearHistory();
    openEditor();
    EXPECT_TRUE(subjectFor(EditorSubjectIdentifier::dough())->changesAreEditable());
    // The pause moves editability from the dough to B. D is not editable, as it isn't the commit
    // being edited.
    pauseForEditing({shaB});
    EXPECT_FALSE(subjectFor(EditorSubjectIdentifier::dough())->changesAreEditable());
    EXPECT_TRUE(subjectFor(commitIdentifier(shaB))->changesAreEditable());
    EXPECT_FALSE(subjectFor(commitIdentifier(shaD))->changesAreEditable());
}

// ---- Where the pause is ----

// A - B* - C - D: the rewrite waits at B.
TEST_F(EditorSubjectTest, AppliedMeansOlderThanPausingCommit)
{
    commitLinearHistory();
    openEditor();
    pauseForEditing({shaB});
    // A cast to a reference throws if the subject is of another kind. B passes through it too, so
    // the being-edited subject must derive from EditableCommitEditorSubject.
    const auto applied = [this](const QString& sha1) {
        const std::unique_ptr<EditorSubject> subject = subjectFor(commitIdentifier(sha1));
        return dynamic_cast<const EditableCommitEditorSubject&>(*subject).isApplied();
    };
    EXPECT_TRUE(applied(shaA));
    // The comparison is strict: the pausing commit itself doesn't count as applied.
    EXPECT_FALSE(applied(shaB));
    EXPECT_FALSE(applied(shaC));
    EXPECT_FALSE(applied(shaD));
}

TEST_F(EditorSubjectTest, EverythingIsAppliedWithoutPause)
{
    commitLinearHistory();
    openEditor();
    const std::unique_ptr<EditorSubject> subject = subjectFor(commitIdentifier(shaC));
    // With no pausing commit there is nothing to be older than, so every commit counts as applied.
    EXPECT_TRUE(dynamic_cast<const EditableCommitEditorSubject&>(*subject).isApplied());
    EXPECT_FALSE(dynamic_cast<const EditableCommitEditorSubject&>(*subject).isMarkedForEditing());
}

// ---- Messages ----

TEST_F(EditorSubjectTest, TypingCommitsOwnMessageClearsPendingEdit)
{
    commitLinearHistory();
    openEditor();
    std::unique_ptr<EditorSubject> subject = subjectFor(commitIdentifier(shaB));
    // Refers to the same object as subject, so an edit made through it shows in
    // subject->message().
    auto& writable = dynamic_cast<EditorSubjectWithWritableMessage&>(*subject);
    writable.setEditedMessage({"Set f to two", ""});
    EXPECT_FALSE(writable.editedMessageIsPosted());
    EXPECT_EQ(subject->message(), (EditorViewCommitMessage {"Set f to two", ""}));
    // Spaces around the title don't count: "  Set f to 2 " equals B's own "Set f to 2", and the
    // body matches as well, so the pending edit is dropped and the editor holds no edited message.
    writable.setEditedMessage({"  Set f to 2 ", "The second value.\n"});
    EXPECT_TRUE(writable.editedMessageIsPosted());
    EXPECT_EQ(editor->editedSubjectCommitMessage(), std::nullopt);
}

TEST_F(EditorSubjectTest, DoughMessageFallsBackToUntitledOrTipWhileAmending)
{
    commitLinearHistory();
    openEditor();
    // The pause makes the dough's subject the read-only one, whose message is already completed
    // from the fallback.
    pauseForEditing({shaB});
    const auto message = [this] { return subjectFor(EditorSubjectIdentifier::dough())->message(); };
    EXPECT_EQ(message(), (EditorViewCommitMessage {"Untitled commit", ""}));
    // While amending, the fallback is the message of the tip D, "Add h", instead of the untitled
    // text.
    editor->setShouldAmendTipCommit(true);
    EXPECT_EQ(message(), (EditorViewCommitMessage {"Add h", ""}));
    // Only the empty title is filled from the fallback; the typed body stays.
    editor->setEditedDoughMessage({"", "only a body"});
    EXPECT_EQ(message(), (EditorViewCommitMessage {"Add h", "only a body"}));
}

TEST_F(EditorSubjectTest, EditableDoughMessageIsWhatWasTyped)
{
    commitLinearHistory();
    openEditor();
    std::unique_ptr<EditorSubject> subject = subjectFor(EditorSubjectIdentifier::dough());
    auto& writable = dynamic_cast<EditorSubjectWithWritableMessage&>(*subject);
    // Unlike the read-only dough, the editable one reports the raw typed text, here nothing, and
    // offers the fallback separately.
    EXPECT_EQ(subject->message(), (EditorViewCommitMessage {}));
    EXPECT_EQ(writable.fallbackMessage(), (EditorViewCommitMessage {"Untitled commit", ""}));
    writable.setEditedMessage({"Title", "Body"});
    EXPECT_FALSE(writable.editedMessageIsPosted());
    EXPECT_EQ(subject->message(), (EditorViewCommitMessage {"Title", "Body"}));
}

// One input and its result; the fallback is the same for all rows and is set in the test.
struct CompletionCase {
    EditorViewCommitMessage edited;
    EditorViewCommitMessage expected;
};

// Derives from the plain gtest class, as completion works on values and needs no editor.
class MessageCompletionTest : public testing::TestWithParam<CompletionCase> { };

TEST_P(MessageCompletionTest, CompletesFromFallback)
{
    const EditorViewCommitMessage fallback {"Own title", "Own body"};
    EXPECT_EQ(completedCommitMessage(fallback, GetParam().edited), GetParam().expected);
}

// Text made only of whitespace counts as empty. A missing title is filled in and a typed body
// kept, but the fallback's body is used only when the title is missing too: {"Typed", ""} stays as
// it is, so "Own body" never ends up under another title.
INSTANTIATE_TEST_SUITE_P(
    Messages, MessageCompletionTest,
    testing::Values(CompletionCase {{"", ""}, {"Own title", "Own body"}},
                    CompletionCase {{" \n", "\t"}, {"Own title", "Own body"}},
                    CompletionCase {{"  ", "Typed body"}, {"Own title", "Typed body"}},
                    CompletionCase {{"Typed", ""}, {"Typed", ""}},
                    CompletionCase {{"Typed", "Typed body"}, {"Typed", "Typed body"}}));

} // namespace
