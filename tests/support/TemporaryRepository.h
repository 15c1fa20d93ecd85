#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

/// A real repository in a temporary folder, made and changed with the `git` command under a shut-out
/// configuration: fixed identity, fixed and increasing commit times, no global or system settings.
class TemporaryRepository {
public:
    /// Creates a repository whose first branch is `initialBranch`; `bare` makes one without a working directory.
    explicit TemporaryRepository(const QString& initialBranch = QStringLiteral("main"), bool bare = false);

    QString path() const { return m_directory.path(); }
    QString gitDirectory() const;
    QString filePath(const QString& relativePath) const;

    void writeFile(const QString& relativePath, const QByteArray& content);
    void removeFile(const QString& relativePath);
    QByteArray readFile(const QString& relativePath) const;
    /// Every file of the object database (loose objects, packs and what beside them), by path under "objects", with
    /// its size, modification time and the SHA-1 of its bytes: equal only when nothing was added, changed or touched.
    QMap<QString, QString> objectFiles() const;

    /// Stages everything and commits it (allowing an empty commit); returns the new commit's SHA-1.
    QString commitAll(const QString& message);
    /// Writes the files, then commits them as above.
    QString commitFiles(const QString& message, const QList<QPair<QString, QByteArray>>& files);

    /// Runs git in the repository and returns its standard output without the final line feed; throws on failure.
    QString git(const QStringList& arguments, const QByteArray& input = {}) const;
    /// Runs git in the repository and returns its standard output as bytes, unchanged; throws on failure.
    QByteArray gitBytes(const QStringList& arguments) const;
    /// Runs git and returns its exit code, for commands that may fail on purpose (a conflicting merge).
    int gitExitCode(const QStringList& arguments) const;
    /// From "main", which holds the file, commits "theirs\n" to it on a new branch "other" and "ours\n" on "main",
    /// then merges "other": true when the merge stopped on the conflict.
    bool stopMergeOnConflict(const QString& relativePath);

    QString revParse(const QString& revision) const { return git({QStringLiteral("rev-parse"), revision}); }

private:
    QTemporaryDir m_directory;
};

/// Runs git in any folder under the same shut-out configuration as TemporaryRepository.
QString runGit(const QString& folder, const QStringList& arguments, const QByteArray& input = {}, int* exitCode = nullptr);
/// The same, with the standard output as bytes, unchanged.
QByteArray runGitBytes(const QString& folder, const QStringList& arguments, const QByteArray& input = {}, int* exitCode = nullptr);

/// Shuts out the user's and the system's Git configuration for libgit2 and the git command. Call once from main.
void isolateGitConfiguration();
