#pragma once

#include "gitkit/GCCommit.h"
#include "model/JSONDecoder.h"

#include <QJsonValue>

/// A commit in JSON: its SHA-1 as a string, looked up again in the decoder's repository.
struct CodableGCCommit {
    GCCommit value;

    QJsonValue toJSON() const;
    /// Throws gitkit's error unchanged when the commit does not exist.
    static CodableGCCommit fromJSON(const QJsonValue& json, const JSONDecoder& decoder);
};
