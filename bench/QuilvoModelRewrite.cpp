// The end-to-end side of bench/compare-rewrite: one history edit through the repository model, as a whole process.
//
//   quilvo-model-rewrite REPOSITORY move N         moves the commit N below the tip to the top
//   quilvo-model-rewrite REPOSITORY move-oldest N  moves the oldest of the newest N commits to the top
//
// It opens the model on the checked-out branch, applies the edit, realises it, writes the references, the working
// directory and the stage with the journal and the undo step, and reloads the model, as a user's drag does. It
// prints the time of the opening (with the first read of the working directory, which an open window has done)
// and of the edit on standard error.

#include "bench/LargeRepository.h"
#include "gitkit/BaseError.h"
#include "repository/VirtualizedRepository.h"

#include <QUrl>

#include <chrono>
#include <cstdio>
#include <exception>

namespace {

class BenchDocument : public RepositoryDocumentHost {
public:
    explicit BenchDocument(std::shared_ptr<MainThreadScheduler> scheduler)
        : m_undoManager(std::make_shared<UndoManager>(std::move(scheduler)))
    {
    }
    std::shared_ptr<UndoManager> undoManager() const override { return m_undoManager; }
    void presentError(const std::exception_ptr&, const QString& summary) override
    {
        std::fprintf(stderr, "quilvo-model-rewrite: %s\n", qPrintable(summary));
    }
    std::optional<QString> runIdentityValueAlert(const QString&, const QString&, const QString&, const QString&) override
    {
        return std::nullopt;
    }

private:
    std::shared_ptr<UndoManager> m_undoManager;
};

// The model hears of its own write when the timer is flushed, as the next turn of the event loop would deliver it.
class FlushOnlyTimer : public GCUpdateTimer {
public:
    void start(int) override { m_active = true; }
    void stop() override { m_active = false; }
    bool isActive() const override { return m_active; }

private:
    bool m_active = false;
};

double millisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

int run(const QString& path, const QString& edit, int count)
{
    const auto start = std::chrono::steady_clock::now();
    const auto scheduler = std::make_shared<ManualScheduler>();
    const auto document = std::make_shared<BenchDocument>(scheduler);
    VirtualizedRepository::Services services {std::make_shared<NotificationCenter>(), scheduler,
                                              {std::make_unique<bench::IdleWatcher>(), std::make_unique<FlushOnlyTimer>()}};
    const auto model = VirtualizedRepository::make(QUrl::fromLocalFile(path), document, false, std::move(services));
    // An open window has read the working directory already: the commit editor shows the user's changes.
    model->doughChanges();
    const double opened = millisecondsSince(start);

    const std::vector<PhysicalCommit> commits = model->cachedPhysicalHeadCommits().toVector();
    const std::size_t moved = edit == QLatin1String("move") ? std::size_t(count) : std::size_t(count) - 1;
    if (count < 1 || std::size_t(count) >= commits.size()
        || (edit != QLatin1String("move") && edit != QLatin1String("move-oldest"))) {
        std::fprintf(stderr, "usage: quilvo-model-rewrite REPOSITORY move|move-oldest N (the branch has %zu commits)\n",
                     commits.size());
        return 2;
    }
    const auto edited = std::chrono::steady_clock::now();
    model->applyOperations({VirtualHistory::Operation::MoveCommit {commits[moved], AnyCommit(commits.front())}});
    model->liveRepository().flushUpdateTimer();
    const double rewritten = millisecondsSince(edited);
    if (model->pendingRewrite()) {
        std::fprintf(stderr, "the edit could not be realised without stopping\n");
        return 1;
    }
    std::fprintf(stderr, "open %.0f ms, edit %.0f ms\n", opened, rewritten);
    std::printf("%s\n", qPrintable(model->cachedPhysicalHeadCommits().front().sha1()));
    return 0;
}

}

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: quilvo-model-rewrite REPOSITORY move|move-oldest N\n");
        return 2;
    }
    try {
        return run(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));
    } catch (const BaseError& error) {
        std::fprintf(stderr, "quilvo-model-rewrite: %s\n", qPrintable(error.debugDescription()));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "quilvo-model-rewrite: %s\n", error.what());
    }
    return 1;
}
