#pragma once

#include <QDateTime>
#include <QString>

/// Who made a commit and when; the time keeps its offset from UTC (whole minutes, as Git stores it).
struct GCSignature {
    QString name;
    QString email;
    QDateTime time;

    friend bool operator==(const GCSignature& a, const GCSignature& b)
    {
        return a.name == b.name && a.email == b.email && a.time == b.time
            && a.time.offsetFromUtc() == b.time.offsetFromUtc();
    }
};
