/*
 * Runs a real editor on a test repository while usage signals land in a recorder that tests can
 * read back. Tests make their commits first and then open the editor, because lineage lookups,
 * subjects and paused rewrites go through the model created there. Changes made with plain file
 * writes or Git reach the panes through deliverChanges, while the editor's own writes settle
 * through endTurn. The constructor swaps in the recording client and the destructor puts the
 * earlier one back.
 */
#include "tests/editor/EditorTestSupport.h"

#include "editor/CommitEditorSubject.h"
#include "editor/DoughEditorSubject.h"
#include "model/GitUpKitExtensions.h"
#include "runtime/UndoManager.h"
#include "usage/UsageSignals.h"

#include <ostream>

EditorTest::EditorTest()
{
    auto transport = std::make_unique<RecordingTransport>();
    // Taken before the move below, which hands the transport to the client and leaves the local
    // pointer null.
    m_recorder = transport.get();
    auto client = std::make_shared<AnalyticsClient>(std::move(transport));
    client->initialize(AnalyticsConfiguration {.appID = QStringLiteral("test-app"),
                                               .defaultUser = QStringLiteral("test-user"),
                                               .sendNewSessionBeganSignal = false});
    m_previousClient = Usage::setAnalyticsClient(client);
}

EditorTest::~EditorTest()
{
    // As a member the editor would outlive this body, so it is destroyed here, while the recording
    // client is still installed.
    editor.reset();
    Usage::setAnalyticsClient(m_previousClient);
}

void EditorTest::openEditor()
{
    model = openModel();
    editor = std::make_unique<EditorViewController>();
    editor->resize(900, 560);
    editor->setRepository(model);
}

void EditorTest::deliverChanges()
{
    // This call alone leaves the panes as they were, a state some tests use on purpose;
    // deliverChange then brings the change through to them.
    model->liveRepository().notifyWorkingDirectoryChanged();
    deliverChange(*model);
}

void EditorTest::endTurn()
{
    // The scheduler moves first, so work queued for the end of the turn is done before the
    // repository's pending update is flushed.
    scheduler->advance(std::chrono::milliseconds(1));
    model->liveRepository().flushUpdateTimer();
}

void EditorTest::undo()
{
    host->undoManager()->undo();
    endTurn();
}

void EditorTest::redo()
{
    host->undoManager()->redo();
    endTurn();
}

QUuid EditorTest::lineageOf(const QString& sha1) const
{
    return model->lineageIDForSHA1(sha1);
}

EditorSubjectIdentifier EditorTest::commitIdentifier(const QString& sha1) const
{
    return EditorSubjectIdentifier::commits({lineageOf(sha1)});
}

std::unique_ptr<EditorSubject> EditorTest::subjectFor(const EditorSubjectIdentifier& identifier) const
{
    return identifier.makeSubject(*editor);
}

QString EditorTest::subjectKind(const EditorSubject* subject)
{
    // A cast to a base class also succeeds for its derived classes, so the narrower kinds are
    // tried before the broader ones. Asking for plain dough first would hide the editable kind.
    if (!subject)
        return QStringLiteral("none");
    if (dynamic_cast<const EditableDoughEditorSubject*>(subject))
        return QStringLiteral("EditableDough");
    if (dynamic_cast<const DoughEditorSubject*>(subject))
        return QStringLiteral("Dough");
    if (dynamic_cast<const BeingEditedCommitEditorSubject*>(subject))
        return QStringLiteral("BeingEditedCommit");
    if (dynamic_cast<const ConflictingCommitEditorSubject*>(subject))
        return QStringLiteral("ConflictingCommit");
    if (dynamic_cast<const EditableCommitEditorSubject*>(subject))
        return QStringLiteral("EditableCommit");
    if (dynamic_cast<const CommitEditorSubject*>(subject))
        return QStringLiteral("Commit");
    if (dynamic_cast<const CommitListEditorSubject*>(subject))
        return QStringLiteral("CommitList");
    return QStringLiteral("unknown");
}

void EditorTest::commitLinearHistory()
{
    shaA = repository.commitFiles(QStringLiteral("Add f and g"), {{"f", "1\n"}, {"g", "g\n"}});
    shaB = repository.commitFiles(QStringLiteral("Set f to 2\n\nThe second value."), {{"f", "2\n"}});
    shaC = repository.commitFiles(QStringLiteral("Set f to 3"), {{"f", "3\n"}});
    shaD = repository.commitFiles(QStringLiteral("Add h"), {{"h", "h\n"}});
}

namespace {

AnyCommit historyCommit(const VirtualizedRepository& model, const QUuid& lineageID)
{
    const std::optional<AnyCommit> commit = model.commitWithLineageID(lineageID);
    EXPECT_TRUE(commit.has_value());
    return *commit;
}

} // namespace

void EditorTest::pauseForEditing(const QStringList& markedSHA1s)
{
    // The marks go onto a local copy of the history, which the model then takes over as its
    // pending rewrite together with the current head.
    VirtualHistory history = model->history();
    for (const QString& sha1 : markedSHA1s)
        history.apply(VirtualHistory::Operation::SetCommitMarkedForEditing {historyCommit(*model, lineageOf(sha1)), true});
    model->adoptPendingRewrite(VirtualizedRepository::PendingRewrite {headRef(model->liveRepository()), history},
                               VirtualizedRepository::DoughState::physical());
}

void EditorTest::pauseOnConflict()
{
    VirtualHistory history = model->history();
    // C turns f from 2 into 3, but on A the file still holds 1, so the change doesn't fit there.
    history.apply(VirtualHistory::Operation::MoveCommit {historyCommit(*model, lineageOf(shaC)),
                                                         historyCommit(*model, lineageOf(shaA))});
    model->adoptPendingRewrite(VirtualizedRepository::PendingRewrite {headRef(model->liveRepository()), history},
                               VirtualizedRepository::DoughState::physical());
}

QString EditorTest::checkOutPausingCommit()
{
    // Needs a pending rewrite with a marked commit, as pauseForEditing leaves it; otherwise the
    // outcome holds another alternative and the expectation fails.
    const VirtualHistory::RealizationOutcome outcome = model->history().realize();
    const auto* paused = std::get_if<VirtualHistory::RealizationOutcome::PausedForEditing>(&outcome.value);
    EXPECT_NE(paused, nullptr);
    const QString sha1 = paused->generatedCommit.SHA1();
    repository.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("--detach"), sha1});
    deliverChanges();
    return sha1;
}

void EditorTest::checkOutConflict()
{
    repository.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("--detach"), shaA});
    // The pick has to fail for the conflict to exist, so a zero exit code is the error here. The
    // model isn't told; that is left to the caller.
    EXPECT_NE(repository.gitExitCode({QStringLiteral("cherry-pick"), shaC}), 0);
}

QStringList EditorTest::sentSignalNames() const
{
    QStringList names;
    for (const AnalyticsSignal& signal : m_recorder->deliveredSignals())
        names << signal.type;
    return names;
}

// GoogleTest finds this overload by the argument's type and uses it in failure messages. An absent
// context or icon prints as "-".
void PrintTo(const EditorSubjectStatus& status, std::ostream* os)
{
    *os << "{\"" << status.description.toStdString() << "\", context \""
        << status.contextInformation.value_or(QStringLiteral("-")).toStdString() << "\", icon "
        << status.icon.value_or(QStringLiteral("-")).toStdString() << "}";
}

void PrintTo(const EditorViewCommitMessage& message, std::ostream* os)
{
    *os << "{\"" << message.title.toStdString() << "\", \"" << message.body.toStdString() << "\"}";
}
