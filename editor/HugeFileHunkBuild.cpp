#include "editor/HugeFileHunkBuild.h"

#include "gitkit/GCRepository.h"
#include "model/PlainError.h"
#include "repository/WorkerThread.h"

#include <QPointer>

namespace {

std::optional<FileDeltaHunk::DeltaSides> sidesOf(const std::optional<EditorViewFile::Delta>& delta)
{
    return delta ? std::optional(FileDeltaHunk::DeltaSides::of(delta->delta)) : std::nullopt;
}

/// The build on a worker thread: a coroutine that takes its arguments by value, as the compiler needs of them.
QCoro::Task<void> run(QPointer<HugeFileHunkBuild> owner, std::function<void(HugeFileHunkBuild::Outcome)> handOver,
                      QString repositoryPath, std::optional<FileDeltaHunk::DeltaSides> staged,
                      std::optional<FileDeltaHunk::DeltaSides> unstaged, std::optional<FileDeltaHunk::Limits> limits,
                      std::stop_token stop)
{
    const auto outcome = std::make_shared<HugeFileHunkBuild::Outcome>();
    std::function<void()> work = [outcome, repositoryPath, staged, unstaged, limits, stop] {
        try {
            // libgit2's objects stay on the thread that made them: this thread reads through a handle of its own.
            const GCRepository own = GCRepository::open(repositoryPath);
            if (limits && FileDeltaHunk::sidesExceedLimits(staged, unstaged, own, *limits)) {
                outcome->tooLarge = true;
                return;
            }
            if (stop.stop_requested())
                throw silencedError();
            outcome->hunks = FileDeltaHunk::hunksOfSides(staged, unstaged, own, 3, true, stop);
            // What the hunk views take of each hunk is made here too: for a huge file it takes a while.
            for (const FileDeltaHunk& hunk : outcome->hunks.value_or(std::vector<FileDeltaHunk>())) {
                if (stop.stop_requested())
                    throw silencedError();
                outcome->prepared.push_back({std::make_shared<const IndexedHunk>(hunk), hunk.text()});
            }
        } catch (...) {
            outcome->error = std::current_exception();
        }
    };
    co_await runAbandonableOnWorkerThread(std::move(work));
    if (owner)
        handOver(std::move(*outcome));
}

}

HugeFileHunkBuild::HugeFileHunkBuild(QObject* parent)
    : QObject(parent)
{
}

HugeFileHunkBuild::~HugeFileHunkBuild()
{
    m_stop.request_stop();
}

bool HugeFileHunkBuild::canBuild(const EditorViewFile& file)
{
    const auto blobsOnly = [](const std::optional<EditorViewFile::Delta>& delta) {
        return !delta || FileDeltaHunk::DeltaSides::of(delta->delta).holdsOnlyBlobs();
    };
    return blobsOnly(file.headToStageDelta) && blobsOnly(file.stageToWorkdirDelta);
}

void HugeFileHunkBuild::start(const QString& repositoryPath, const EditorViewFile& file)
{
    // The content that waits for this build is set right after this call, and counts one more.
    m_buildGeneration = m_contentGeneration + 1;
    run(repositoryPath, file, std::nullopt);
}

void HugeFileHunkBuild::startDeciding(const QString& repositoryPath, const EditorViewFile& file, FileDeltaHunk::Limits limits)
{
    m_buildGeneration = m_contentGeneration;
    run(repositoryPath, file, limits);
}

void HugeFileHunkBuild::run(const QString& repositoryPath, const EditorViewFile& file, std::optional<FileDeltaHunk::Limits> limits)
{
    m_stop.request_stop();
    m_stop = std::stop_source();
    ::run(this, [this, build = m_buildGeneration](Outcome outcome) { handOver(build, std::move(outcome)); }, repositoryPath,
          sidesOf(file.headToStageDelta), sidesOf(file.stageToWorkdirDelta), limits, m_stop.get_token());
}

void HugeFileHunkBuild::contentDidChange()
{
    ++m_contentGeneration;
    if (m_buildGeneration != m_contentGeneration)
        m_stop.request_stop();
}

void HugeFileHunkBuild::handOver(quint64 build, Outcome outcome)
{
    if (build == m_contentGeneration && onBuilt)
        onBuilt(std::move(outcome));
}
