#pragma once

#include "repository/RemoteAuthenticationController.h"
#include "toolkit/ModallyPresentable.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <optional>

/// The login sheet of a remote: "Authenticate with “host”", the remote's URL, the user name and password fields,
/// and a row that says the previous attempt was refused. Drawn up in its interface file "RemoteLoginViewController".
class RemoteLoginViewController
    : public QDialog,
      public ModallyPresentable<RemoteAuthenticationController::AuthenticationAttemptOutcome> {
    Q_OBJECT
    Q_PROPERTY(QLabel* titleLabel READ titleLabel WRITE setTitleLabel)
    Q_PROPERTY(QLabel* remoteURLLabel READ remoteURLLabel WRITE setRemoteURLLabel)
    Q_PROPERTY(QLineEdit* usernameField READ usernameField WRITE setUsernameField)
    Q_PROPERTY(QLineEdit* passwordField READ passwordField WRITE setPasswordField)
    Q_PROPERTY(QWidget* errorRow READ errorRow WRITE setErrorRow)
public:
    using Outcome = RemoteAuthenticationController::AuthenticationAttemptOutcome;

    explicit RemoteLoginViewController(QWidget* parent = nullptr);

    /// The user's last typed credentials for this URL were refused.
    bool previousAttemptFailed = false;
    std::optional<QUrl> remoteURL;

    QLabel* titleLabel() const { return m_titleLabel; }
    void setTitleLabel(QLabel* outlet) { m_titleLabel = outlet; }
    QLabel* remoteURLLabel() const { return m_remoteURLLabel; }
    void setRemoteURLLabel(QLabel* outlet) { m_remoteURLLabel = outlet; }
    QLineEdit* usernameField() const { return m_usernameField; }
    void setUsernameField(QLineEdit* outlet) { m_usernameField = outlet; }
    QLineEdit* passwordField() const { return m_passwordField; }
    void setPasswordField(QLineEdit* outlet) { m_passwordField = outlet; }
    QWidget* errorRow() const { return m_errorRow; }
    void setErrorRow(QWidget* outlet) { m_errorRow = outlet; }

    /// Shows the host in the title and the whole URL; without a host neither changes.
    void updateLabels();
    /// Stores the outcome and ends the sheet, when the application's modal window is this sheet (or there is
    /// none and the sheet is not shown); otherwise nothing.
    void finish(Outcome outcome);
    /// Finishes with the two fields' texts as they are, empty ones included.
    void submit();
    /// Finishes as cancelled by the user.
    void close(QObject* sender);
    using QDialog::close;

    /// Escape cancels.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    QDialog& modalDialog() override { return *this; }

private:
    /// Loads the interface file and hides the error row.
    void loadView();
    /// On the first appearance only: the focus goes to the password when the user name is known.
    void viewWillAppear();

    QPointer<QLabel> m_titleLabel;
    QPointer<QLabel> m_remoteURLLabel;
    QPointer<QLineEdit> m_usernameField;
    QPointer<QLineEdit> m_passwordField;
    QPointer<QWidget> m_errorRow;
    bool m_nextAppearSetFocus = true;
};

/// Runs the login sheet on a window for the model's credential requests.
class RemoteLoginSheetPresenter final : public RemoteLoginPresenter {
public:
    /// `window` tells the window to run the sheet on when it is asked for.
    explicit RemoteLoginSheetPresenter(std::function<QWidget*()> window);

    std::optional<RemoteAuthenticationController::AuthenticationAttemptOutcome>
    presentLogin(const QUrl& remoteURL, const QString& username, bool previousAttemptFailed) override;

    /// Called with each sheet once it is set up and about to run, so that tests can answer it.
    std::function<void(RemoteLoginViewController& sheet)> onSheetWillRun;

private:
    std::function<QWidget*()> m_window;
};
