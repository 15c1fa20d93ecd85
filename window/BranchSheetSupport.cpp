/*
 * Builds the parts of a sheet that picks a source branch or commit, and works out what the current
 * head and the typed text stand for. Order matters for the combo box: make it, install its list,
 * and only then pre-fill it, because installing the list empties the text. Typed text becomes a
 * head first and a commit second, in two separate look-ups that each turn a BaseError into an
 * empty result. Nothing is kept between calls, so each answer follows the repository as it is at
 * that moment.
 */
#include "window/BranchSheetSupport.h"

#include "gitkit/BaseError.h"
#include "history/Understanding.h"
#include "model/GitUpKitExtensions.h"
#include "repository/VirtualizedRepository.h"
#include "runtime/PlatformNotifications.h"
#include "toolkit/NicerComboBox.h"
#include "window/RefComboBoxDataSource.h"

#include <QBoxLayout>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTimer>

namespace BranchSheetSupport {

HeadRef currentHead(const VirtualizedRepository& repository)
{
    // A pending rewrite takes precedence over HEAD, which is not read at all in that case.
    if (const std::optional<VirtualizedRepository::PendingRewrite>& pending = repository.pendingRewrite())
        return pending->subject;
    return headRef(static_cast<const GCRepository&>(repository.liveRepository()));
}

QString headLabelText(const HeadRef& head)
{
    if (const LocalBranch* branch = head.localBranch())
        return branch->name;
    return QStringLiteral("Detached head");
}

std::function<bool(const GCLocalBranch& branch)> currentBranchExclusionFilter(
    QPointer<QObject> sheet, std::weak_ptr<VirtualizedRepository> repository)
{
    return [sheet = std::move(sheet), repository = std::move(repository)](const GCLocalBranch& candidate) {
        // The lock keeps the repository alive for this one check. The head is read again for each
        // candidate, so the filter follows a checkout made after it was built.
        const std::shared_ptr<VirtualizedRepository> model = repository.lock();
        if (!sheet || !model)
            return true;
        const HeadRef head = currentHead(*model);
        const LocalBranch* current = head.localBranch();
        // A detached head leaves `current` null, so the candidate is offered. Otherwise the
        // candidate is rebuilt as a LocalBranch to compare like with like: with "main" checked
        // out, "main" gives false and "topic" gives true.
        return !current || !(LocalBranch(candidate.repository(), candidate.name()) == *current);
    };
}

NicerComboBox* makeSourceComboBox(QWidget* sheet, const VirtualizedRepository& repository)
{
    auto* box = new NicerComboBox(repository.notificationCenter(), sheet);
    box->setObjectName(QStringLiteral("sourceComboBox"));
    return box;
}

RefComboBoxDataSource* installSourceList(QWidget* sheet, NicerComboBox* sourceComboBox,
                                         const std::shared_ptr<VirtualizedRepository>& repository)
{
    auto* dataSource = new RefComboBoxDataSource(sheet);
    dataSource->setRepository(repository);
    dataSource->branchFilter = currentBranchExclusionFilter(sheet, repository);
    // Attached last, so that the repository and the filter are already in place when the box gets
    // its list.
    dataSource->attach(sourceComboBox);
    // A list given to the box selects its first item; the source starts empty.
    sourceComboBox->setCurrentIndex(-1);
    sourceComboBox->setEditText({});
    return dataSource;
}

BoundObservers refreshingObservers(QWidget* sheet, NicerComboBox* sourceComboBox,
                                   const VirtualizedRepository& repository, std::function<void()> refresh)
{
    const std::shared_ptr<NotificationCenter>& center = repository.notificationCenter();
    // `refresh` is copied into the handlers, so whatever it captures has to stay valid as long as
    // the observers do.
    const auto refreshNow = [refresh](QWidget&, const Notification&) { refresh(); };
    // The first two observers listen to this combo box alone and the third to this repository. The
    // timer has the sheet as its context object, so Qt drops the queued call if the sheet is
    // destroyed first.
    return {
        BoundObserver(sheet, NSControlTextDidChangeNotification, sourceComboBox, {}, center, refreshNow),
        BoundObserver(sheet, NSComboBoxWillDismissNotification, sourceComboBox, {}, center,
                      [refresh](QWidget& owner, const Notification&) {
                          // The pick is in the text only once the list has closed.
                          QTimer::singleShot(0, &owner, refresh);
                      }),
        BoundObserver(sheet, VirtualizedRepository::gitDataDidChangeNotification, &repository,
                      {BoundObserver::Condition::targetVisible}, center, refreshNow),
    };
}

QPushButton* addSheetButtons(QDialog* sheet, QBoxLayout* layout, const QString& title, std::function<void()> action)
{
    auto* buttons = new QDialogButtonBox(sheet);
    buttons->addButton(QDialogButtonBox::Cancel);
    QPushButton* button = buttons->addButton(title, QDialogButtonBox::AcceptRole);
    button->setDefault(true);
    button->setEnabled(false);
    // Only rejection closes the sheet from here. The titled button runs `action` and nothing else,
    // so the action has to accept the sheet itself once it has succeeded.
    QObject::connect(buttons, &QDialogButtonBox::rejected, sheet, &QDialog::reject);
    QObject::connect(button, &QPushButton::clicked, sheet, std::move(action));
    layout->addWidget(buttons);
    return button;
}

std::optional<QString> centralBranchNameToPreselect(const VirtualizedRepository& repository)
{
    const HeadRef head = currentHead(repository);
    const LocalBranch* branch = head.localBranch();
    if (!branch)
        return std::nullopt;
    try {
        const std::optional<GCLocalBranch> gcBranch = branch->gcBranch();
        if (!gcBranch)
            return std::nullopt;
        const std::optional<GCBranch> central = Understanding(repository.liveRepository()).centralBranchJunction(*gcBranch);
        if (!central)
            return std::nullopt;
        return central->name();
    } catch (const BaseError&) {
        // The name is only a suggestion, so a failed look-up means no pre-filled text instead of
        // an error.
        return std::nullopt;
    }
}

void preselectCentralBranch(NicerComboBox* sourceComboBox, const VirtualizedRepository& repository)
{
    if (const std::optional<QString> central = centralBranchNameToPreselect(repository))
        sourceComboBox->setEditText(*central);
}

std::optional<HeadRef> headForUserInput(const std::weak_ptr<VirtualizedRepository>& repository, const QString& text)
{
    const std::shared_ptr<VirtualizedRepository> model = repository.lock();
    if (!model)
        return std::nullopt;
    try {
        return headRefForUserInput(model->liveRepository(), text);
    } catch (const BaseError&) {
        // Text that is still being typed often names nothing yet, so an error here counts as no
        // match.
        return std::nullopt;
    }
}

std::optional<GCCommit> commitOfHead(const HeadRef& head)
{
    if (const GCCommit* commit = head.detachedCommit())
        return *commit;
    try {
        // Relies on a head being either a detached commit or a local branch: with the first ruled
        // out above, the branch pointer is followed without a check.
        return head.localBranch()->tipCommit();
    } catch (const BaseError&) {
        return std::nullopt;
    }
}

} // namespace BranchSheetSupport
