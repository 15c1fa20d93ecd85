#pragma once

#include "runtime/UndoManager.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class RemoteLoginPresenter;

/// What the repository model needs of the document that owns it. The document implements it above the model's
/// layer; the model holds it weakly and checks it before each use, so that nothing is asked of a document that
/// has gone (an error that would be shown is dropped, no undo step is registered).
class RepositoryDocumentHost {
public:
    virtual ~RepositoryDocumentHost() = default;

    /// The undo manager of everything done in the window, or nothing.
    virtual std::shared_ptr<UndoManager> undoManager() const = 0;
    /// Shows the error with the summary on the document's window for sheets; throws nothing.
    virtual void presentError(const std::exception_ptr& error, const QString& summary) = 0;
    /// Runs one modal alert with the texts, a 200×24 text field holding `defaultValue`, and the buttons
    /// `buttonTitle` and "Cancel". Returns the field's text (maybe empty) for the first button, nothing otherwise.
    virtual std::optional<QString> runIdentityValueAlert(const QString& message, const QString& informativeText,
                                                         const QString& buttonTitle, const QString& defaultValue) = 0;

    /// Tells the user what reading the repository found damaged and left out (a tag to a missing object, say), one
    /// sentence each; throws nothing. By default as an error of the reload ("Couldn't read repository.").
    virtual void presentDamageFound(const QStringList& damage);
    /// The repository folder the document shows, or nothing before it was read.
    virtual std::optional<QUrl> documentURL() const { return std::nullopt; }
    /// Closes the document and its window.
    virtual void closeDocument() { }
    /// Opens the folder as a new document whose read restores it from the recovery journal at once. It needs no
    /// document: it is called after this one has closed. Empty when the application cannot reopen documents.
    virtual std::function<void(const QUrl& folderURL)> recoveryReopener() const { return {}; }
    /// What shows the login sheet on the document's window; nothing without a window.
    virtual RemoteLoginPresenter* remoteLoginPresenter() { return nullptr; }
    /// Tells the user on the window that no SSH key worked for the remote; nothing without a window.
    virtual void presentNoValidSSHKeyAlert(const QString& /*remoteURL*/, const std::optional<QString>& /*userName*/) { }
};

/// Asks for one identity value: the alert again, with an empty field, for as long as the user submits nothing;
/// nothing when the user cancels.
std::optional<QString> askForIdentityValue(RepositoryDocumentHost& host, const QString& message,
                                           const QString& informativeText, const QString& buttonTitle,
                                           const QString& defaultValue);
