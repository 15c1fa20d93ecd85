#pragma once

#include "gitkit/GCLocalBranch.h"
#include "model/JSONDecoder.h"

#include <QJsonValue>

/// A local branch object in JSON: its name as a string, looked up again in the decoder's repository.
struct CodableGCLocalBranch {
    GCLocalBranch value;

    QJsonValue toJSON() const;
    /// Throws gitkit's error unchanged when the branch does not exist.
    static CodableGCLocalBranch fromJSON(const QJsonValue& json, const JSONDecoder& decoder);
};
