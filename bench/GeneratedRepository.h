#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <functional>

/// A repository made with `git fast-import` for benchmarks: `fileCount` small files in nested folders
/// (a0/b0/file0.txt ...) committed on main as "base".
class GeneratedRepository {
public:
    explicit GeneratedRepository(int fileCount);

    QString path() const { return m_directory.path(); }
    /// The path of the nth generated file.
    static QByteArray filePath(int number);
    /// Commits on `branch` (created from `from` when it does not exist) a change of one file; returns the SHA-1.
    QString commitChange(const QString& branch, const QString& from, int fileNumber, const QByteArray& content, const QString& message);
    /// Commits on `branch`, starting from `from`, `count` commits that each change the file numbered `firstFile` + step * `stride`.
    QString commitChain(const QString& branch, const QString& from, int count, int firstFile, int stride);
    QString revParse(const QString& revision) const;

private:
    /// One fast-import commit on `branch` changing one file, after `from` when it is not empty.
    QByteArray commitRecord(const QString& branch, const QString& from, int fileNumber, const QByteArray& content,
                            const QByteArray& message);
    void fastImport(const QByteArray& stream);
    QTemporaryDir m_directory;
    int m_time = 1700000000;
};
