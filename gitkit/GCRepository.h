#pragma once

#include <QString>

#include <memory>

struct git_repository;

/// An open repository. Copies share one libgit2 handle; equality is identity of that handle.
class GCRepository {
public:
    /// Opens the repository at a folder; throws GCError -3 when the folder is not a repository.
    static GCRepository open(const QString& path);
    /// Creates a repository (with a working directory unless bare) and opens it.
    static GCRepository create(const QString& path, bool bare = false);

    QString workingDirectoryPath() const;
    QString repositoryPath() const;
    bool isBare() const;

    git_repository* handle() const { return m_handle.get(); }
    std::shared_ptr<git_repository> sharedHandle() const { return m_handle; }

    friend bool operator==(const GCRepository& a, const GCRepository& b) { return a.m_handle == b.m_handle; }

private:
    explicit GCRepository(std::shared_ptr<git_repository> handle);
    std::shared_ptr<git_repository> m_handle;
};
