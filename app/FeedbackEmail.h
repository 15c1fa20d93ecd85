#pragma once

#include "app/BuildInfo.h"

#include <QImage>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

class QWidget;

/// The texts of a feedback mail: the user's body, then the program's and the system's versions.
struct FeedbackEmail {
    /// "Linux: <system>\nQuilvo: Version <version> (Build <build>)", "?" for what the build does not give.
    static QString versionBlock(const BuildInfo& build, const QString& systemVersion);
    /// The text sent without a picture.
    static QString plainText(const QString& body, const QString& versionBlock);
    /// The text sent with a picture of the window.
    static QString pictureText(const QString& body, const QString& versionBlock);
    /// The mail link with the plain text as body, every character outside the unreserved ones percent-encoded,
    /// so that "&", "+" and "#" reach the mail program as text.
    static QUrl mailtoURL(const QString& address, const QString& plainText);
    /// The system's name and version, for the version block.
    static QString currentSystemVersion();
};

/// How the feedback mail reaches a mail program; the program's uses xdg-email and the desktop's mail link.
class FeedbackMailServices {
public:
    virtual ~FeedbackMailServices() = default;
    /// The desktop's compose-mail program, when there is one.
    virtual std::optional<QString> composeProgram() = 0;
    /// Keeps the picture where the mail program can read it; nothing when it cannot be kept.
    virtual std::optional<QString> keepAttachment(const QImage& picture) = 0;
    /// Starts the compose program with the arguments; `finished` gets whether it succeeded.
    virtual void startComposeProgram(const QString& program, const QStringList& arguments,
                                     std::function<void(bool succeeded)> finished) = 0;
    virtual void openURL(const QUrl& url) = 0;

    /// The desktop's services.
    static FeedbackMailServices& desktop();
};

/// Prepares a feedback mail to the support address, with a picture of the window when one is given. When the
/// compose program is missing or fails, the mail link with the plain text is opened instead (no picture).
void composeFeedbackEmail(const QString& body, QWidget* window, const BuildInfo& build,
                          FeedbackMailServices& services = FeedbackMailServices::desktop());
