/*
 * Asks for a branch name and a tip, checks both as they change, and creates the branch as a
 * tracked user action. The constructor only builds the widgets; `make` then attaches the tip list,
 * starts the observers and fills in the first tip. Edits, picks and repository changes all lead to
 * `revalidate`, which works from the current text of the fields. No parsed name or tip is stored,
 * so creation reads both again.
 */
#include "window/CreateBranchViewController.h"

#include "gitkit/GCError.h"
#include "model/GitUpKitExtensions.h"
#include "repository/VirtualizedRepository.h"
#include "runtime/PlatformNotifications.h"
#include "toolkit/NicerComboBox.h"
#include "toolkit/NotificationBridges.h"
#include "usage/TrackedAction.h"
#include "usage/TrackedCallSite.h"
#include "window/RefComboBoxDataSource.h"
#include "window/RepositoryOperations.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>

namespace {

// Narrower than QChar::isSpace: a line break or a no-break space is not trimmed and stays part of
// the name.
bool isSpaceOrTab(QChar character)
{
    return character == u' ' || character == u'\t';
}

} // namespace

CreateBranchViewController* CreateBranchViewController::make(std::shared_ptr<VirtualizedRepository> repository,
                                                              QWidget* parent)
{
    Q_ASSERT(repository);
    auto* sheet = new CreateBranchViewController(repository, parent);
    // Has to come before `setTip`, which puts in an empty text as long as there is no data source.
    sheet->configureTipComboBox();
    // The tip starts at the subject of a pending rewrite, or at HEAD when there is none.
    sheet->setTip(repository->pendingRewrite() ? std::optional(repository->pendingRewrite()->subject)
                                               : std::optional(headRef(repository->liveRepository())));
    return sheet;
}

CreateBranchViewController::CreateBranchViewController(std::shared_ptr<VirtualizedRepository> repository, QWidget* parent)
    : QDialog(parent)
    , m_repository(std::move(repository))
{
    Q_ASSERT(m_repository);
    setObjectName(QStringLiteral("CreateBranchViewController"));
    setWindowTitle(QStringLiteral("Create Branch"));

    auto* grid = new QGridLayout;
    grid->setColumnMinimumWidth(1, 260);
    m_nameField = new QLineEdit(this);
    m_nameField->setObjectName(QStringLiteral("nameField"));
    m_nameField->setPlaceholderText(QStringLiteral("Branch name"));
    grid->addWidget(new QLabel(QStringLiteral("Name:"), this), 0, 0, Qt::AlignRight);
    grid->addWidget(m_nameField, 0, 1);
    m_tipComboBox = new NicerComboBox(m_repository->notificationCenter(), this);
    m_tipComboBox->setObjectName(QStringLiteral("tipComboBox"));
    grid->addWidget(new QLabel(QStringLiteral("Tip:"), this), 1, 0, Qt::AlignRight);
    grid->addWidget(m_tipComboBox, 1, 1);
    m_messageGridRow = new QWidget(this);
    m_messageGridRow->setObjectName(QStringLiteral("messageGridRow"));
    auto* messageLayout = new QVBoxLayout(m_messageGridRow);
    messageLayout->setContentsMargins(0, 0, 0, 0);
    m_messageLabel = new QLabel(m_messageGridRow);
    m_messageLabel->setObjectName(QStringLiteral("messageLabel"));
    messageLayout->addWidget(m_messageLabel);
    grid->addWidget(m_messageGridRow, 2, 1);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* cancelButton = buttons->addButton(QDialogButtonBox::Cancel);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    m_createButton = buttons->addButton(QStringLiteral("Create"), QDialogButtonBox::AcceptRole);
    m_createButton->setObjectName(QStringLiteral("createButton"));
    m_createButton->setDefault(true);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_createButton, &QPushButton::clicked, this, [this] { createBranch(); });

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(buttons);
    // Turns edits of the name field into notifications on the repository's center, where
    // `startObserving` listens for them.
    postTextChanges(m_nameField, m_repository->notificationCenter());
    m_messageGridRow->hide();
}

// Defined here because deleting the data source through its unique pointer needs the complete
// type, which this file includes.
CreateBranchViewController::~CreateBranchViewController() = default;

void CreateBranchViewController::configureTipComboBox()
{
    m_tipComboBoxDataSource = std::make_unique<RefComboBoxDataSource>();
    m_tipComboBoxDataSource->setRepository(m_repository);
    m_tipComboBoxDataSource->attach(m_tipComboBox);
    startObserving();
    updateMessage();
    m_createButton->setEnabled(nameValidity() == NameValidity::valid);
}

void CreateBranchViewController::startObserving()
{
    const std::shared_ptr<NotificationCenter>& center = m_repository->notificationCenter();
    const auto revalidateHandler = [](CreateBranchViewController& sheet, const Notification&) { sheet.revalidate(); };
    // Repository changes count as well as edits, since a name that was free may be taken by now or
    // the tip may have moved. That observer acts only while the sheet is visible.
    m_observers = BoundObservers(
        BoundObserver(this, NSControlTextDidChangeNotification, m_nameField, {}, center, revalidateHandler),
        BoundObserver(this, NSControlTextDidChangeNotification, m_tipComboBox, {}, center,
                      revalidateHandler),
        // A pick from the list reaches the text only after the list has closed.
        BoundObserver(this, NSComboBoxWillDismissNotification, m_tipComboBox, {}, center,
                      [](CreateBranchViewController& sheet, const Notification&) {
                          // Runs on a later turn of the event loop. With the sheet as context
                          // object, Qt drops the call once the sheet is destroyed, and the guarded
                          // pointer checks the same thing.
                          QTimer::singleShot(0, &sheet, [sheet = QPointer(&sheet)] {
                              if (sheet)
                                  sheet->revalidate();
                          });
                      }),
        BoundObserver(this, VirtualizedRepository::gitDataDidChangeNotification, m_repository.get(),
                      {BoundObserver::Condition::targetVisible}, center, revalidateHandler));
}

void CreateBranchViewController::setTip(const std::optional<HeadRef>& head)
{
    const QString text = m_tipComboBoxDataSource && !m_tipComboBoxDataSource->repository().expired()
        ? HeadRef::optionalShortName(head)
        : QString();
    // The list marks the tip's row when it has one; choosing the row also sets its text, so the text comes last.
    m_tipComboBox->setCurrentIndex(m_tipComboBox->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive));
    // When no row matches, `findText` gives -1 and no row is current, yet the text is still set. A
    // tip that is not in the list, such as a detached commit, can therefore stand in the box.
    m_tipComboBox->setEditText(text);
}

std::optional<HeadRef> CreateBranchViewController::tip() const
{
    const std::shared_ptr<VirtualizedRepository> repository =
        m_tipComboBoxDataSource ? m_tipComboBoxDataSource->repository().lock() : nullptr;
    if (!repository)
        return std::nullopt;
    try {
        // The text alone decides the tip, so a picked row and a typed name or commit are resolved
        // in the same way.
        return headRefForUserInput(repository->liveRepository(), m_tipComboBox->currentText());
    } catch (const BaseError&) {
        return std::nullopt;
    }
}

std::optional<GCCommit> CreateBranchViewController::tipCommit() const
{
    const std::optional<HeadRef> head = tip();
    if (!head)
        return std::nullopt;
    if (const GCCommit* commit = head->detachedCommit())
        return *commit;
    try {
        // Relies on a head without a detached commit having a local branch, so the pointer is not
        // checked.
        return head->localBranch()->tipCommit();
    } catch (const BaseError&) {
        return std::nullopt;
    }
}

QString CreateBranchViewController::trimmedName() const
{
    const QString text = m_nameField->text();
    const auto isKept = [](QChar character) { return !isSpaceOrTab(character); };
    const auto begin = std::find_if(text.begin(), text.end(), isKept);
    // The backward search stops at `begin`, so a text of blanks alone gives an empty name. For a
    // space, a tab, "fix it" and a space, nine characters in all, `begin` is at 2, the search
    // finds the "t" at 7 and `base()` gives 8, one past it. The result is the six characters "fix
    // it", with the inner space kept.
    const auto end = std::find_if(text.rbegin(), std::make_reverse_iterator(begin), isKept).base();
    return QString(begin, end - begin);
}

CreateBranchViewController::NameValidity CreateBranchViewController::nameValidity() const
{
    // The tip is checked first, so an unresolved tip hides whatever is wrong with the name, and an
    // existing branch is reported only once the tip is good.
    if (!tipCommit())
        return NameValidity::noTipCommit;
    const QString name = trimmedName();
    try {
        // The rules apply to full reference names, hence the prefix. An empty name leaves
        // "refs/heads/", which ends in a slash and is not a valid reference in Git.
        if (!GCRepository::isValidReferenceName(QStringLiteral("refs/heads/") + name))
            return NameValidity::invalidName;
    } catch (const BaseError&) {
        return NameValidity::invalidName;
    }
    try {
        // The returned branch is not needed: returning at all means the name is taken, while a
        // throw is read as the name being free. This makes the catch below the successful case.
        m_repository->liveRepository().findLocalBranchWithName(name);
        return NameValidity::alreadyExists;
    } catch (const BaseError&) {
        return NameValidity::valid;
    }
}

void CreateBranchViewController::updateMessage()
{
    const QString message =
        nameValidity() == NameValidity::alreadyExists ? QStringLiteral("Branch already exists.") : QString();
    // Only a taken name gets a message. A missing tip or an invalid name just keeps the button
    // disabled, so a newly opened sheet with an empty name shows no complaint.
    m_messageLabel->setText(message);
    // The row is shown with the first message and not hidden again here; later an empty message
    // only blanks the label.
    if (!message.isEmpty())
        m_messageGridRow->show();
}

void CreateBranchViewController::revalidate()
{
    updateMessage();
    m_createButton->setEnabled(nameValidity() == NameValidity::valid);
}

void CreateBranchViewController::createBranch()
{
    // Resolved again at the click, because the repository may have changed since the last
    // validation. If the tip no longer resolves, nothing happens and the sheet stays open.
    const std::optional<GCCommit> tip = tipCommit();
    if (!tip)
        return;
    const QString name = trimmedName();
    VirtualizedRepository& repository = *m_repository;
    try {
        // Tracking wraps the user action, which wraps the creation. The handler below depends on a
        // failure inside passing out through both. The trimmed name is used for the undo title as
        // well as for the branch.
        Usage::trackUserAction(Usage::trackedActionFor(Usage::TrackedCallSite::createBranchSheet), [&] {
            RepositoryOperations::performUserAction(
                repository, Usage::undoActionNameFor(Usage::TrackedCallSite::createBranchSheet, std::nullopt, name),
                [&] { repository.createBranch(LocalBranch(repository.liveRepository(), name), *tip, true); });
        });
    } catch (...) {
        // Refreshed before the error is presented, so the sheet behind it already shows the
        // present state, for example that the branch now exists.
        revalidate();
        presentError(std::current_exception(), QStringLiteral("Couldn't create branch."), this);
        return;
    }
    // Reached only on success; after a failure the sheet stays open with its input intact.
    accept();
}
