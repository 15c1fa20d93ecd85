#pragma once

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

/// A desktop that has no program for anything, while the object lives: an xdg-open that fails as xdg-open does
/// when no handler is set comes first in PATH. Every URL it is asked to open is written to a file.
class DesktopWithoutHandlers {
public:
    DesktopWithoutHandlers()
        : m_previousPath(qgetenv("PATH"))
    {
        QFile opener(m_folder.filePath(QStringLiteral("xdg-open")));
        if (opener.open(QIODevice::WriteOnly)) {
            opener.write("#!/bin/sh\necho \"$1\" >> \"$(dirname \"$0\")/asked\"\n"
                         "echo \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n");
            opener.close();
            opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        qputenv("PATH", m_folder.path().toLocal8Bit() + ':' + m_previousPath);
    }
    ~DesktopWithoutHandlers() { qputenv("PATH", m_previousPath); }
    DesktopWithoutHandlers(const DesktopWithoutHandlers&) = delete;
    DesktopWithoutHandlers& operator=(const DesktopWithoutHandlers&) = delete;

    /// What xdg-open was asked to open, one URL or path a line.
    QByteArray asked() const
    {
        QFile file(m_folder.filePath(QStringLiteral("asked")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    QTemporaryDir m_folder;
    QByteArray m_previousPath;
};
