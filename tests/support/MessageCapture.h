#pragma once

#include <QMessageLogContext>
#include <QString>
#include <QStringList>
#include <QtGlobal>

/// Collects every message logged through Qt while it lives ("category: text"), and passes each on as before.
class MessageCapture {
public:
    MessageCapture()
    {
        messages().clear();
        previousHandler() = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
            messages().append(QString::fromLatin1(context.category ? context.category : "default") + QStringLiteral(": ") + text);
            if (previousHandler())
                previousHandler()(type, context, text);
        });
    }
    ~MessageCapture() { qInstallMessageHandler(previousHandler()); }
    MessageCapture(const MessageCapture&) = delete;
    MessageCapture& operator=(const MessageCapture&) = delete;

    /// The messages that contain the text.
    static QStringList containing(const QString& text) { return messages().filter(text); }

    static QStringList& messages()
    {
        static QStringList collected;
        return collected;
    }

private:
    static QtMessageHandler& previousHandler()
    {
        static QtMessageHandler handler = nullptr;
        return handler;
    }
};
