/*
 * Builds the credentials sheet in code and runs it modally for one login attempt. The builder is
 * registered under a name at program start; the constructor loads it, and it hands the labels and
 * fields back through the sheet's setters. The presenter then fills them in and runs the sheet.
 * Log In, Cancel and Escape all go through finish, which stores the outcome and ends the dialog.
 * The credentials are not checked here, and each further attempt gets a new sheet.
 */
#include "app/RemoteLoginViewController.h"

#include "toolkit/InterfaceFile.h"
#include "toolkit/SystemFont.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

const QString interfaceName = QStringLiteral("RemoteLoginViewController");
const QString logInButtonName = QStringLiteral("logInButton");

QWidget* makeErrorRow(QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* icon = new QLabel(row);
    const int iconSize = 16;
    icon->setPixmap(row->style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, row).pixmap(iconSize, iconSize));
    auto* text = new QLabel(QStringLiteral("The user name or password was not accepted."), row);
    text->setFont(smallSystemFont());
    text->setWordWrap(true);
    // Keeps the icon beside the first line when the text wraps.
    layout->addWidget(icon, 0, Qt::AlignTop);
    layout->addWidget(text, 1);
    return row;
}

QList<QObject*> buildRemoteLoginView(QObject* owner)
{
    // The loader passes a plain QObject, but the view can only be built for this dialog class,
    // whose slots and setters are used below.
    auto* sheet = qobject_cast<RemoteLoginViewController*>(owner);
    Q_ASSERT(sheet);
    // Made without a parent; adding it to the dialog's layout in loadView gives it one.
    auto* content = new QWidget;
    auto* stack = new QVBoxLayout(content);

    auto* title = new QLabel(QStringLiteral("Authenticate"), content);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    stack->addWidget(title);
    auto* remoteURL = new QLabel(content);
    remoteURL->setFont(smallSystemFont());
    // Plain text keeps characters of the address from being read as markup.
    remoteURL->setTextFormat(Qt::PlainText);
    remoteURL->setTextInteractionFlags(Qt::TextSelectableByMouse);
    stack->addWidget(remoteURL);

    auto* grid = new QGridLayout;
    auto* username = new QLineEdit(content);
    auto* password = new QLineEdit(content);
    password->setEchoMode(QLineEdit::Password);
    auto* usernameLabel = new QLabel(QStringLiteral("User name:"), content);
    usernameLabel->setBuddy(username);
    auto* passwordLabel = new QLabel(QStringLiteral("Password:"), content);
    passwordLabel->setBuddy(password);
    grid->addWidget(usernameLabel, 0, 0, Qt::AlignRight);
    grid->addWidget(username, 0, 1);
    grid->addWidget(passwordLabel, 1, 0, Qt::AlignRight);
    grid->addWidget(password, 1, 1);
    QWidget* errorRow = makeErrorRow(content);
    grid->addWidget(errorRow, 2, 1);
    grid->setColumnMinimumWidth(1, 240);
    stack->addLayout(grid);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), content);
    auto* logIn = new QPushButton(QStringLiteral("Log In"), content);
    // loadView finds the button again by this name.
    logIn->setObjectName(logInButtonName);
    buttons->addWidget(cancel);
    buttons->addWidget(logIn);
    stack->addSpacing(8);
    stack->addLayout(buttons);
    // The sheet is the context of both connections, so they end when it is destroyed.
    QObject::connect(logIn, &QPushButton::clicked, sheet, [sheet] { sheet->submit(); });
    QObject::connect(cancel, &QPushButton::clicked, sheet, [sheet, cancel] { sheet->close(cancel); });

    // All five setters must run before returning, since the constructor goes on to use the error
    // row, and updateLabels and the presenter use the rest.
    sheet->setTitleLabel(title);
    sheet->setRemoteURLLabel(remoteURL);
    sheet->setUsernameField(username);
    sheet->setPasswordField(password);
    sheet->setErrorRow(errorRow);
    return {content};
}

// Registers the builder during static initialisation. The name it uses is defined higher up in the
// same file and is therefore ready by then.
const bool interfaceFileAdded = InterfaceFile::add(interfaceName, buildRemoteLoginView);

}  // namespace

RemoteLoginViewController::RemoteLoginViewController(QWidget* parent)
    : QDialog(parent)
{
    Q_UNUSED(interfaceFileAdded);
    setWindowTitle(QApplication::applicationDisplayName());
    loadView();
}

void RemoteLoginViewController::loadView()
{
    auto* layout = new QVBoxLayout(this);
    // The dialog keeps to its content's size hint, so it grows by itself when the error row is
    // shown later.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    for (QObject* object : InterfaceFile::load(interfaceName, this)) {
        if (auto* view = qobject_cast<QWidget*>(object))
            layout->addWidget(view);
    }
    // Only a button already inside the dialog can become its default; made earlier, the dialog would pick the
    // first button of the focus chain (Cancel) when shown, and Return would cancel.
    if (auto* logIn = findChild<QPushButton*>(logInButtonName))
        logIn->setDefault(true);
    m_errorRow->setVisible(false);
}

void RemoteLoginViewController::updateLabels()
{
    // The title then stays a plain "Authenticate" and the address line stays empty.
    if (!remoteURL || remoteURL->host().isEmpty())
        return;
    m_titleLabel->setText(QStringLiteral("Authenticate with \u201C%1\u201D").arg(remoteURL->host()));
    // A password written into the remote's address is not shown.
    m_remoteURLLabel->setText(remoteURL->toString(QUrl::RemovePassword | QUrl::FullyEncoded));
}

void RemoteLoginViewController::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    viewWillAppear();
}

void RemoteLoginViewController::viewWillAppear()
{
    // A dialog can be shown more than once; the flag keeps a later showing from moving the focus
    // away from where the user left it.
    if (!m_nextAppearSetFocus)
        return;
    m_nextAppearSetFocus = false;
    if (!m_usernameField->text().isEmpty())
        m_passwordField->setFocus();
}

void RemoteLoginViewController::finish(Outcome outcome)
{
    // Another modal window on top makes this do nothing, and so does a visible sheet that is not
    // modal. A sheet that is not shown, with no modal window around, may still finish, so it can
    // be answered without being run.
    QWidget* modalWindow = QApplication::activeModalWidget();
    const bool isRunning = isVisible();
    if (modalWindow != this && !(modalWindow == nullptr && !isRunning))
        return;
    // Stored before done(), which ends the modal run. The dialog code is Accepted even after
    // Cancel; the stored outcome is what tells the two apart.
    presentationResult = std::move(outcome);
    done(QDialog::Accepted);
}

void RemoteLoginViewController::submit()
{
    finish(Outcome::succeeded({m_usernameField->text(), m_passwordField->text()}));
}

void RemoteLoginViewController::close(QObject*)
{
    finish(Outcome::cancelledByUser());
}

// QDialog calls this for Escape and for the window's close button. Going through finish records a
// cancellation, which the inherited version would not. The argument selects the overload taking a
// sender, not QDialog::close().
void RemoteLoginViewController::reject()
{
    close(this);
}

RemoteLoginSheetPresenter::RemoteLoginSheetPresenter(std::function<QWidget*()> window)
    : m_window(std::move(window))
{
}

std::optional<RemoteAuthenticationController::AuthenticationAttemptOutcome>
RemoteLoginSheetPresenter::presentLogin(const QUrl& remoteURL, const QString& username, bool previousAttemptFailed)
{
    // The sheet goes as soon as it finished, whatever became its parent.
    const std::unique_ptr<RemoteLoginViewController> sheet = std::make_unique<RemoteLoginViewController>();
    // The URL must be set before updateLabels, which reads it.
    sheet->remoteURL = remoteURL;
    sheet->updateLabels();
    // Filled in before the sheet is shown, because its first appearance decides from this text
    // whether the password field gets the focus.
    sheet->usernameField()->setText(username);
    sheet->previousAttemptFailed = previousAttemptFailed;
    sheet->errorRow()->setVisible(previousAttemptFailed);
    if (onSheetWillRun)
        onSheetWillRun(*sheet);
    // The window is asked for only now, so it is the one current at the time of the request.
    return sheet->presentModally(m_window());
}
