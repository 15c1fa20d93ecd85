#include "gitkit/GCRepository.h"

#include "gitkit/GCError.h"
#include "gitkit/GCLibrary.h"

#include <git2.h>

namespace {
QString stripTrailingSlash(const char* path)
{
    QString text = QString::fromUtf8(path ? path : "");
    if (text.size() > 1 && text.endsWith(u'/'))
        text.chop(1);
    return text;
}
}

GCRepository::GCRepository(std::shared_ptr<git_repository> handle)
    : m_handle(std::move(handle))
{
}

GCRepository GCRepository::open(const QString& path)
{
    GCInitializeLibrary();
    git_repository* raw = nullptr;
    GCCheck(git_repository_open_ext(&raw, path.toUtf8().constData(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr));
    return GCRepository(std::shared_ptr<git_repository>(raw, git_repository_free));
}

GCRepository GCRepository::create(const QString& path, bool bare)
{
    GCInitializeLibrary();
    git_repository* raw = nullptr;
    GCCheck(git_repository_init(&raw, path.toUtf8().constData(), bare ? 1 : 0));
    return GCRepository(std::shared_ptr<git_repository>(raw, git_repository_free));
}

QString GCRepository::workingDirectoryPath() const
{
    return stripTrailingSlash(git_repository_workdir(handle()));
}

QString GCRepository::repositoryPath() const
{
    return stripTrailingSlash(git_repository_path(handle()));
}

bool GCRepository::isBare() const
{
    return git_repository_is_bare(handle()) == 1;
}
