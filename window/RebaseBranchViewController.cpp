/*
 * Lets the user choose what the current history should sit on, and rewrites the history
 * accordingly. Every refresh runs through updatePreview, which resolves the combo box text, asks
 * the repository for the operations the rebase needs and passes the resulting sentence and button
 * state to setPreview. The button runs applyRebase, which resolves the text and computes the
 * operations again rather than taking them from the preview. The last preview that was computed
 * without error is kept with the head, tip and history it came from, so a refresh with equal
 * inputs reuses it.
 */
#include "window/RebaseBranchViewController.h"

#include "model/ErrorText.h"
#include "model/QuilvoError.h"
#include "repository/VirtualizedRepository.h"
#include "toolkit/NicerComboBox.h"
#include "toolkit/StringExtensions.h"
#include "toolkit/SystemFont.h"
#include "usage/TrackedCallSite.h"
#include "window/BranchSheetSupport.h"
#include "window/RefComboBoxDataSource.h"
#include "window/RepositoryOperations.h"

#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace BranchSheetSupport;

RebaseBranchViewController::RebaseBranchViewController(std::shared_ptr<VirtualizedRepository> repository,
                                                       QWidget* parent)
    : QDialog(parent)
    , m_repository(std::move(repository))
{
    Q_ASSERT(m_repository);
    setWindowTitle(QStringLiteral("Rebase Branch"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    m_headLabel = new QLabel(this);
    m_headLabel->setObjectName(QStringLiteral("headLabel"));
    m_sourceComboBox = makeSourceComboBox(this, *m_repository);
    // Wide enough for a sentence that names two commit summaries to wrap at most once or twice.
    m_sourceComboBox->setMinimumWidth(380);
    form->addRow(QStringLiteral("Rebase:"), m_headLabel);
    form->addRow(QStringLiteral("Onto:"), m_sourceComboBox);
    layout->addLayout(form);

    m_previewLabel = new QLabel(this);
    m_previewLabel->setObjectName(QStringLiteral("previewLabel"));
    m_previewLabel->setFont(smallSystemFont());
    m_previewLabel->setTextFormat(Qt::RichText);
    m_previewLabel->setWordWrap(true);
    // The height is measured with the small font set above, so the font has to come first. Three
    // lines stay reserved even while the label is empty.
    m_previewLabel->setMinimumHeight(m_previewLabel->fontMetrics().lineSpacing() * 3);
    m_previewLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(m_previewLabel);

    m_rebaseButton = addSheetButtons(this, layout, QStringLiteral("Rebase"), [this] { applyRebase(); });
    m_rebaseButton->setObjectName(QStringLiteral("rebaseButton"));

    // The data source has to be in place before updatePreview can run, because source() reads the
    // repository through it.
    m_refComboBoxDataSource = installSourceList(this, m_sourceComboBox, m_repository);
    m_observers = refreshingObservers(this, m_sourceComboBox, *m_repository, [this] { updatePreview(); });
}

RebaseBranchViewController::~RebaseBranchViewController() = default;

QString RebaseBranchViewController::actionName(const HeadRef& source)
{
    if (const LocalBranch* branch = source.localBranch())
        return QStringLiteral("Rebase On %1").arg(quotedName(branch->name));
    return QStringLiteral("Rebase On Commit");
}

void RebaseBranchViewController::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The flag is cleared on the first show, so a sheet that is hidden and shown again keeps the
    // source it had.
    if (m_nextAppearAutoselectSource) {
        m_nextAppearAutoselectSource = false;
        preselectCentralBranch(m_sourceComboBox, *m_repository);
    }
    updatePreview();
}

std::optional<HeadRef> RebaseBranchViewController::source() const
{
    return headForUserInput(m_refComboBoxDataSource->repository(), m_sourceComboBox->currentText());
}

std::optional<GCCommit> RebaseBranchViewController::tipOf(const HeadRef& source)
{
    if (const GCCommit* commit = source.detachedCommit())
        return *commit;
    // A source that is not a detached commit is taken to be a local branch, so localBranch() must
    // not be null here. The result is still optional, as tipCommit() decides whether there is a
    // commit.
    return source.localBranch()->tipCommit();
}

std::vector<VirtualHistory::Operation> RebaseBranchViewController::rebaseOperations() const
{
    const std::optional<HeadRef> rebaseSource = source();
    if (!rebaseSource)
        throw QuilvoError::unexpectedState(QStringLiteral("Source doesn't exist"));
    return m_repository->missingCommitsFromHistory(tipOf(*rebaseSource));
}

void RebaseBranchViewController::setPreview(RebasePreview preview)
{
    // The stored preview, the label and the button change together here, so preview() matches what
    // is on screen.
    m_preview = std::move(preview);
    m_previewLabel->setText(m_preview.pieces.empty() ? QString() : m_preview.richText());
    m_rebaseButton->setEnabled(m_preview.rebaseEnabled);
}

void RebaseBranchViewController::updatePreview()
{
    const HeadRef head = currentHead(*m_repository);
    m_headLabel->setText(headLabelText(head));
    // Disabled first so that the early return for an open list leaves it that way; the paths below
    // end in setPreview, which sets the button again.
    m_rebaseButton->setEnabled(false);
    if (m_sourceComboBox->isOpen())
        return;
    const std::optional<HeadRef> rebaseSource = source();
    // A missing source, or the head itself as source, is not treated as an error: the label is
    // cleared and the button stays disabled.
    if (!rebaseSource || *rebaseSource == head) {
        setPreview(RebasePreview::empty());
        return;
    }
    try {
        // Built inside the try because looking up the tip can throw, which then shows as a failure
        // preview.
        PreviewInputs inputs{head, tipOf(*rebaseSource), m_repository->history()};
        if (!m_computedPreview || !(m_computedPreview->first == inputs)) {
            // The description is computed before the inputs are moved into the cache, since it
            // still reads inputs.tip.
            RebasePreview preview = RebasePreview::describing(RebasePreview::headDescription(head),
                                                              m_repository->missingCommitsFromHistory(inputs.tip));
            m_computedPreview.emplace(std::move(inputs), std::move(preview));
        }
    } catch (const std::exception& error) {
        // Nothing stays cached after a failure, so the next refresh that gets this far computes
        // the operations again.
        m_computedPreview.reset();
        setPreview(RebasePreview::failure(localizedDescriptionOf(error)));
        return;
    }
    setPreview(m_computedPreview->second);
}

void RebaseBranchViewController::applyRebase()
{
    const std::optional<HeadRef> rebaseSource = source();
    if (!rebaseSource)
        return;
    try {
        // Computed before tracking begins: the tracked action needs the number of operations, and
        // a failure here goes to the catch below without the user action having started.
        const std::vector<VirtualHistory::Operation> operations = rebaseOperations();
        Usage::trackUserAction(
            Usage::trackedActionFor(Usage::TrackedCallSite::rebaseBranchSheet, qint64(operations.size())), [&] {
                RepositoryOperations::performUserAction(*m_repository, actionName(*rebaseSource),
                                                        [&] { m_repository->applyOperations(operations); });
            });
    } catch (...) {
        // Any exception updatePreview handles internally is finished with when it returns, so
        // current_exception() on the next line again refers to the rebase's own error.
        updatePreview();
        presentError(std::current_exception(), QStringLiteral("Couldn't rebase branch."), this);
        return;
    }
    accept();
}
