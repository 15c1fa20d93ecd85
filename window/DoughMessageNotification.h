#pragma once

#include "repository/VirtualizedRepository.h"
#include "runtime/Notification.h"
#include "runtime/ObjectIdentity.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// The commit editor announces the message of the next working-directory commit; the timeline's working-directory
// row shows it. Both sides build and read the payload here, so they cannot disagree on its form.

/// Posted by the commit editor (the sender) when the working directory's message changes.
inline const QString editorDoughMessageDidChangeNotification = QStringLiteral("editorDoughMessageDidChange");
/// User information: the repository model the message belongs to, as its `ObjectIdentity`.
inline const QString editorDoughMessageRepositoryKey = QStringLiteral("repository");
/// User information: the message as one text.
inline const QString editorDoughMessageMessageKey = QStringLiteral("message");

/// The user information of the notification for the message of the repository's working directory.
inline QVariantMap editorDoughMessageUserInfo(const VirtualizedRepository& repository, const QString& message)
{
    return {{editorDoughMessageRepositoryKey, QVariant::fromValue(ObjectIdentity(&repository))},
            {editorDoughMessageMessageKey, message}};
}

/// The message the notification announces for this repository; none when it names another repository or its
/// user information lacks either entry.
inline std::optional<QString> editorDoughMessage(const Notification& notification,
                                                 const VirtualizedRepository& repository)
{
    const QVariant sender = notification.userInfo.value(editorDoughMessageRepositoryKey);
    const QVariant message = notification.userInfo.value(editorDoughMessageMessageKey);
    if (sender.metaType() != QMetaType::fromType<ObjectIdentity>()
        || sender.value<ObjectIdentity>() != ObjectIdentity(&repository) || message.typeId() != QMetaType::QString)
        return std::nullopt;
    return message.toString();
}
