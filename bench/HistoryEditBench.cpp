// One round of history edits through the whole window (timeline, editor, branch pop-up), on a repository with few
// or many local branches: the branch work of an edit should follow the branches the edit changes.

#include "app/RepositoryAreas.h"
#include "bench/BenchGit.h"
#include "bench/LargeRepository.h"
#include "repository/VirtualizedRepository.h"
#include "runtime/MainThreadScheduler.h"
#include "window/RepositoryViewController.h"
#include "window/RepositoryWindowController.h"

#include <QTemporaryDir>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>

namespace {

// "main" is a line of 20 commits that each rewrite one file, so that moving the newest commit below its parent
// conflicts; `branchCount` other branches point into the line.
QString branchesRepository(int branchCount)
{
    static std::map<int, std::unique_ptr<QTemporaryDir>> folders;
    auto& folder = folders[branchCount];
    if (!folder) {
        folder = std::make_unique<QTemporaryDir>();
        const QString path = folder->path();
        runGitIn(path, {"init", "-q", "-b", "main"}, {}, isolatedGitEnvironment());
        runGitIn(path, {"fast-import", "--quiet"},
                 numberedChainStream("refs/heads/main", 20, [](int) { return QByteArray("file.txt"); }),
                 isolatedGitEnvironment());
        runGitIn(path, {"checkout", "-q", "-f", "main"}, {}, isolatedGitEnvironment());
        runGitIn(path, {"config", "user.name", "Ada Tester"});
        runGitIn(path, {"config", "user.email", "ada@example.com"});
        QByteArray refs;
        for (int branch = 0; branch < branchCount; ++branch) {
            refs += "create refs/heads/topic" + QByteArray::number(branch) + " main~" + QByteArray::number(1 + branch % 18)
                + "\n";
        }
        runGitIn(path, {"update-ref", "--stdin"}, refs);
    }
    return folder->path();
}

class BenchDocumentHost final : public RepositoryDocumentHost {
public:
    explicit BenchDocumentHost(std::shared_ptr<MainThreadScheduler> scheduler)
        : m_undoManager(std::make_shared<UndoManager>(std::move(scheduler)))
    {
    }
    std::shared_ptr<UndoManager> undoManager() const override { return m_undoManager; }
    void presentError(const std::exception_ptr& error, const QString&) override { std::rethrow_exception(error); }
    std::optional<QString> runIdentityValueAlert(const QString&, const QString&, const QString&, const QString&) override
    {
        return std::nullopt;
    }

private:
    std::shared_ptr<UndoManager> m_undoManager;
};

// A move of the newest commit below its parent, which stops on a conflict, its abort, a reword of the newest commit,
// its undo and its redo: each as one user action, followed by the change notice and the end of the event-loop turn.
void BM_HistoryEditRound(benchmark::State& state)
{
    const auto center = std::make_shared<NotificationCenter>();
    const auto scheduler = std::make_shared<ManualScheduler>();
    const auto host = std::make_shared<BenchDocumentHost>(scheduler);
    VirtualizedRepository::Services services{center, scheduler,
                                             {std::make_unique<bench::IdleWatcher>(), std::make_unique<bench::IdleTimer>()}};
    const auto model = VirtualizedRepository::make(QUrl::fromLocalFile(branchesRepository(int(state.range(0)))), host,
                                                   false, std::move(services));
    RepositoryWindowController window;
    installRepositoryAreas(*window.repositoryViewController(), center, scheduler);
    window.setDocument({QUrl::fromLocalFile(model->liveRepository().workingDirectoryPath()), model, {}});
    window.resize(1000, 600);

    const auto endTurn = [&] {
        model->liveRepository().notifyRepositoryChanged();
        model->liveRepository().flushUpdateTimer();
        scheduler->advance(std::chrono::milliseconds(1));
    };
    const auto act = [&](const QString& name, const std::function<void()>& body) {
        model->performUserAction(name, body);
        endTurn();
    };
    const auto headCommit = [&](std::size_t index) { return AnyCommit(model->cachedPhysicalHeadCommits().at(index)); };
    UndoManager& undoManager = *host->undoManager();
    int round = 0;
    for (auto _ : state) {
        ++round;
        act(QStringLiteral("Move Commit"), [&] {
            model->applyOperations({VirtualHistory::Operation::MoveCommit{headCommit(0), headCommit(2)}});
        });
        if (!model->pendingRewrite())
            throw std::runtime_error("the move did not stop on a conflict");
        act(QStringLiteral("Abort Rewrite"), [&] { model->abortRewrite(); });
        act(QStringLiteral("Reword"), [&] {
            model->applyOperations({VirtualHistory::Operation::MutateCommit{
                headCommit(0), VirtualHistory::CommitMutation::setMessage(QStringLiteral("Reworded %1").arg(round))}});
        });
        undoManager.undo();
        endTurn();
        undoManager.redo();
        endTurn();
    }
    state.counters["branches"] = double(state.range(0));
}
BENCHMARK(BM_HistoryEditRound)->ArgName("branches")->Arg(10)->Arg(10'000)->Unit(benchmark::kMillisecond);

} // namespace
