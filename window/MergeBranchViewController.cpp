/*
 * Drives the sheet that merges a typed or picked source into the current head. The text in the
 * source box is the single input: `source()` interprets it afresh on each call, `sourceCommit()`
 * resolves it to a commit, and `refreshHeadAndButton()` lets `canMerge()` decide whether the
 * button is enabled. `performMerge()` reads the source again, builds the texts and hands the edit
 * to `mergeOnTopOfHistory()`, then accepts the sheet if no exception came out.
 */
#include "window/MergeBranchViewController.h"

#include "gitkit/BaseError.h"
#include "model/GitUpKitExtensions.h"
#include "repository/VirtualizedRepository.h"
#include "toolkit/NicerComboBox.h"
#include "toolkit/StringExtensions.h"
#include "usage/TrackedCallSite.h"
#include "window/BranchSheetSupport.h"
#include "window/RefComboBoxDataSource.h"
#include "window/RepositoryOperations.h"

#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace BranchSheetSupport;

MergeBranchViewController::MergeBranchViewController(std::shared_ptr<VirtualizedRepository> repository, QWidget* parent)
    : QDialog(parent)
    , m_repository(std::move(repository))
{
    Q_ASSERT(m_repository);
    setWindowTitle(QStringLiteral("Merge Branch"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    m_sourceComboBox = makeSourceComboBox(this, *m_repository);
    m_sourceComboBox->setMinimumWidth(260);
    m_headLabel = new QLabel(this);
    m_headLabel->setObjectName(QStringLiteral("headLabel"));
    form->addRow(QStringLiteral("Merge:"), m_sourceComboBox);
    form->addRow(QStringLiteral("Into:"), m_headLabel);
    layout->addLayout(form);
    m_mergeButton = addSheetButtons(this, layout, QStringLiteral("Merge"), [this] { performMerge(); });
    m_mergeButton->setObjectName(QStringLiteral("mergeButton"));

    // Must follow the creation of the label and the button, because the refresh it runs writes to
    // both.
    configureSourceComboBox();
    m_nextAppearAutoselectSource = true;
}

MergeBranchViewController::~MergeBranchViewController() = default;

void MergeBranchViewController::configureSourceComboBox()
{
    // On the first call the pointer is null and the delete does nothing; a repeated call drops the
    // former list before installing the new one.
    delete m_sourceComboBoxDataSource;
    m_sourceComboBoxDataSource = installSourceList(this, m_sourceComboBox, m_repository);
    refreshHeadAndButton();
    startObserving();
}

void MergeBranchViewController::startObserving()
{
    m_observers = refreshingObservers(this, m_sourceComboBox, *m_repository, [this] { refreshHeadAndButton(); });
}

void MergeBranchViewController::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Cleared at the first show, so showing the sheet again keeps the source the user left there.
    // The refresh below comes after the preselection, so that the button is judged by the
    // pre-filled text.
    if (m_nextAppearAutoselectSource) {
        m_nextAppearAutoselectSource = false;
        preselectCentralBranch(m_sourceComboBox, *m_repository);
    }
    refreshHeadAndButton();
}

std::optional<HeadRef> MergeBranchViewController::source() const
{
    // Until `configureSourceComboBox()` has installed the list, no text names a source.
    if (!m_sourceComboBoxDataSource)
        return std::nullopt;
    return headForUserInput(m_sourceComboBoxDataSource->repository(), m_sourceComboBox->currentText());
}

std::optional<GCCommit> MergeBranchViewController::sourceCommit() const
{
    const std::optional<HeadRef> head = source();
    return head ? commitOfHead(*head) : std::nullopt;
}

MergeBranchViewController::MergeTexts MergeBranchViewController::mergeTexts(const HeadRef& source, const HeadRef& head)
{
    MergeTexts texts;
    QString sourceDescription;
    if (const LocalBranch* branch = source.localBranch()) {
        texts.actionName = QStringLiteral("Merge %1").arg(quotedName(branch->name));
        sourceDescription = QStringLiteral("branch '%1'").arg(branch->name);
    } else {
        // A source that is not a local branch is taken to be a detached commit, so
        // `detachedCommit()` is dereferenced without a further check.
        texts.actionName = QStringLiteral("Merge Commit");
        sourceDescription = QStringLiteral("commit '%1'").arg(source.detachedCommit()->shortSHA1());
    }
    const LocalBranch* headBranch = head.localBranch();
    texts.message = QStringLiteral("Merge %1 into %2")
                        .arg(sourceDescription, headBranch ? headBranch->name : QStringLiteral("HEAD"));
    return texts;
}

bool MergeBranchViewController::canMerge(const VirtualizedRepository& repository, const std::optional<HeadRef>& source,
                                         const HeadRef& head)
{
    const std::optional<GCCommit> sourceCommit = source ? commitOfHead(*source) : std::nullopt;
    if (!sourceCommit)
        return false;
    const std::optional<GCCommit> headCommit = commitOfHead(head);
    if (!headCommit)
        return false;
    // A merge base can be asked for only now that both commits are known. None means unrelated
    // histories; a failed lookup counts as "cannot merge", so a refresh disables the button
    // instead of throwing.
    try {
        if (!mergeBase(repository.liveRepository(), {*headCommit, *sourceCommit}))
            return false;
    } catch (const BaseError&) {
        return false;
    }
    return !(*source == head);
}

void MergeBranchViewController::mergeOnTopOfHistory(VirtualizedRepository& repository, const GCCommit& sourceCommit,
                                                    const QString& message)
{
    const PhysicalCommit commit(QUuid::createUuid(), sourceCommit, repository.liveRepository());
    const VirtualHistory history = repository.history();
    // The projected commit at index 0 becomes the parent the merge is placed on. With an empty
    // history there is no index 0 to read, and the operation gets no parent.
    const std::optional<AnyCommit> newParent =
        history.projectedCommitCount() > 0 ? std::optional<AnyCommit>(history.projectedCommitAt(0)) : std::nullopt;
    repository.applyOperations({VirtualHistory::Operation::MergeCommit{commit, newParent, message}});
}

void MergeBranchViewController::refreshHeadAndButton()
{
    const HeadRef head = currentHead(*m_repository);
    m_headLabel->setText(headLabelText(head));
    m_mergeButton->setEnabled(canMerge(*m_repository, source(), head));
}

void MergeBranchViewController::performMerge()
{
    const std::optional<HeadRef> mergedSource = source();
    const std::optional<GCCommit> mergedCommit = sourceCommit();
    // Without a source and its commit there is nothing to merge: the sheet stays open and no
    // action is tracked.
    if (!mergedSource || !mergedCommit)
        return;
    try {
        Usage::trackUserAction(Usage::trackedActionFor(Usage::TrackedCallSite::mergeBranchSheet), [&] {
            // The head is read at the moment of the merge, not taken from the label, and inside
            // the `try`, so that a failure here is presented like a failed edit.
            const MergeTexts texts = mergeTexts(*mergedSource, currentHead(*m_repository));
            RepositoryOperations::performUserAction(*m_repository, texts.actionName, [&] {
                mergeOnTopOfHistory(*m_repository, *mergedCommit, texts.message);
            });
        });
    } catch (...) {
        // Brings the label and button up to date before the error is shown. The `return` then
        // skips `accept()`, which leaves the typed source in place for another attempt.
        refreshHeadAndButton();
        presentError(std::current_exception(), QStringLiteral("Couldn't merge branch."), this);
        return;
    }
    accept();
}
