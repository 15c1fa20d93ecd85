#pragma once

#include <QByteArray>
#include <QString>

/// The writing half of crash reports: a handler for the fatal signals that appends a backtrace to a file opened
/// at start and gives it its final name. The handler uses only calls that are safe in a signal handler; every
/// text and path it needs is prepared when it is installed.
///
/// A run that ends normally removes its file; a file of a run that died without a handler (killed) stays empty
/// and is removed by a later start.
class CrashLog {
public:
    /// The user's folder of crash reports: "quilvo/crashes" in the user's state folder.
    static QString defaultFolder();
    /// File name suffix of a finished report.
    static inline const QString reportSuffix = QStringLiteral(".crash");

    /// Opens this run's file in the folder (made when missing) and installs the handler; the header starts
    /// every report. False when the file cannot be made; the program then runs without crash reports.
    static bool install(const QString& folder, const QByteArray& header);
    /// Removes this run's file and the handler, for a normal end.
    static void uninstall();
    /// Removes the empty files of earlier runs that are no longer running.
    static void removeAbandonedFiles(const QString& folder);
};
