#pragma once

#include "editor/EditorViewFile.h"
#include "hunkview/IndexedHunk.h"
#include "model/FileDeltaHunk.h"

#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

/// The build of a large file's hunks on a worker thread, through a repository handle of its own, for the file details
/// that asked to show them anyway or that decide the content of a large file. It counts the contents its owner
/// decides and drops: a build stops at its next line once the content it was started for is dropped or the build
/// object goes, and what it made is handed over only while that content stands. Its threads are not waited for
/// when the program ends: libgit2's diff of the two sides runs to its end once begun.
class HugeFileHunkBuild : public QObject {
public:
    /// What a view needs of a hunk, made with it off the main thread.
    struct PreparedHunk {
        std::shared_ptr<const IndexedHunk> indexedHunk;
        QString text;
    };
    struct Outcome {
        /// The limits the build was given were passed: it made no hunks.
        bool tooLarge = false;
        /// None for a binary file.
        std::optional<std::vector<FileDeltaHunk>> hunks;
        /// One per hunk.
        std::vector<PreparedHunk> prepared;
        std::exception_ptr error;
    };

    explicit HugeFileHunkBuild(QObject* parent = nullptr);
    ~HugeFileHunkBuild() override;

    /// Whether the file's sides can be read without the diff that has them: not a submodule's.
    static bool canBuild(const EditorViewFile& file);
    /// Starts building the file's hunks for the content that the owner sets right after this call, and stops the
    /// build before it.
    void start(const QString& repositoryPath, const EditorViewFile& file);
    /// Starts deciding the content of a file whose owner has none yet, and stops the build before it: the file's
    /// hunks unless they would pass the limits. It is for the owner's content as it stands, none, and stops once the
    /// owner sets or drops one.
    void startDeciding(const QString& repositoryPath, const EditorViewFile& file, FileDeltaHunk::Limits limits);
    /// The owner set or dropped its content: a build for another content is of no use to anybody, and stops.
    void contentDidChange();

    /// Takes what the build made, on the main thread, while the content it was started for stands.
    std::function<void(Outcome outcome)> onBuilt;

private:
    void run(const QString& repositoryPath, const EditorViewFile& file, std::optional<FileDeltaHunk::Limits> limits);
    void handOver(quint64 build, Outcome outcome);

    /// Counts the contents decided and dropped.
    quint64 m_contentGeneration = 0;
    std::stop_source m_stop;
    quint64 m_buildGeneration = 0;
};
