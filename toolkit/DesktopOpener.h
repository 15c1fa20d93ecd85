#pragma once

#include <QString>
#include <QUrl>

#include <functional>

/// Opens a web page, a folder or a file with the program the desktop chooses for it (xdg-open) and returns at
/// once. When the desktop says it could not open it, `onFailure` hears why, later, on the main thread.
void openWithDesktop(const QUrl& url, std::function<void(const QString& reason)> onFailure);

/// What the desktop's failure to open the URL says, with what the user can do instead, as the text of an error.
QString desktopOpeningFailureText(const QUrl& url, const QString& reason);
