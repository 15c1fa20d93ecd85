#pragma once

#include <QByteArray>
#include <QObject>

/// Stands for a control when asking a command's target whether it is enabled: the control's action (the name
/// of the command it sends, or null for none) and its tag, readable by name like a control's properties.
class ValidatableObject : public QObject {
    Q_OBJECT
    Q_PROPERTY(QByteArray action READ action WRITE setAction)
    Q_PROPERTY(qint64 tag READ tag WRITE setTag)
public:
    explicit ValidatableObject(QByteArray action = {}, qint64 tag = 0, QObject* parent = nullptr)
        : QObject(parent)
        , m_action(std::move(action))
        , m_tag(tag)
    {
    }

    QByteArray action() const { return m_action; }
    void setAction(QByteArray action) { m_action = std::move(action); }
    qint64 tag() const { return m_tag; }
    void setTag(qint64 tag) { m_tag = tag; }

private:
    QByteArray m_action;
    qint64 m_tag;
};
