/*
 * Holds three independent values with no repository commit behind them. Its setters therefore
 * change what the getters return, while a PhysicalCommit ignores setMessage. It offers the same
 * copy methods and type aliases as PhysicalCommit and MetadataOnlyCommit, so a template can use
 * them alike.
 */
#pragma once

#include "gitkit/GCCommit.h"

#include <QString>
#include <QUuid>

#include <functional>
#include <vector>

/// A commit known only by its lineage identifier, message and merge parents.
class MessageOnlyCommit {
public:
    using VirtualCopyType = MessageOnlyCommit;
    using ForgettingChangesCopyType = MessageOnlyCommit;

    MessageOnlyCommit(QUuid lineageID, QString message, std::vector<GCCommit> gcSecondaryParents = {});

    QUuid lineageID() const { return m_lineageID; }
    void setLineageID(const QUuid& lineageID) { m_lineageID = lineageID; }
    const QString& message() const { return m_message; }
    void setMessage(const QString& message) { m_message = message; }
    const std::vector<GCCommit>& gcSecondaryParents() const { return m_gcSecondaryParents; }
    void setGCSecondaryParents(std::vector<GCCommit> parents) { m_gcSecondaryParents = std::move(parents); }

    // There are no changes to drop here, so both methods return plain copies of the whole value.
    MessageOnlyCommit virtualCopy() const { return *this; }
    MessageOnlyCommit forgettingChanges() const { return *this; }

    friend bool operator==(const MessageOnlyCommit& a, const MessageOnlyCommit& b);

private:
    QUuid m_lineageID;
    QString m_message;
    std::vector<GCCommit> m_gcSecondaryParents;
};

template <>
struct std::hash<MessageOnlyCommit> {
    size_t operator()(const MessageOnlyCommit& commit) const noexcept;
};
