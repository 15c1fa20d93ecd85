// The missing-commit list of two long chains that share most of their commits, and the reference snapshots that
// undoing changes made outside the program takes between actions.

#include "bench/BenchGit.h"
#include "bench/BenchModel.h"
#include "bench/GeneratedRepository.h"
#include "bench/HeapInUse.h"
#include "bench/HistoryShapes.h"
#include "bench/LargeRepository.h"
#include "gitkit/GCPatchIdentities.h"
#include "model/GitUpKitExtensions.h"
#include "repository/VirtualizedRepository.h"

#include <QUrl>

#include <algorithm>
#include <optional>
#include <tuple>

#include <benchmark/benchmark.h>

namespace {

using bench::openModel;

/// "main" and "other" are chains of `length` commits that share all but their newest `ownCount`. With
/// `sharedPaths`, each of other's own commits changes the file that main's next own commit changes, so that every
/// such pair of commits needs its full patch identity to tell them apart; else the two sides change other files.
const GeneratedRepository& divergedChains(int length, int ownCount, bool sharedPaths = false)
{
    static std::map<std::tuple<int, int, bool>, std::unique_ptr<GeneratedRepository>> repositories;
    auto& repository = repositories[{length, ownCount, sharedPaths}];
    if (!repository) {
        repository = std::make_unique<GeneratedRepository>(10);
        repository->commitChain("main", "main", length - ownCount - 1, 0, 1);
        repository->commitChain("other", "main", ownCount, sharedPaths ? 5 : 1, 3);
        repository->commitChain("main", "main", ownCount, 2, 3);
    }
    return *repository;
}

// HEAD's history against the other branch's chain: the other chain is read down to the shared part, HEAD's own
// commits are compared with the other's since the two parted. The first run compares; the later ones find the
// changes they compared remembered ("MB_kept" is what the model keeps of them).
void missingCommitsFromOtherChain(benchmark::State& state, const GeneratedRepository& repository)
{
    const int ownCount = int(state.range(1));
    auto model = openModel(repository.path());
    const GCCommit otherTip = model->liveRepository().findCommitWithSHA1(repository.revParse("other"));
    std::size_t operations = 0;
    const std::size_t before = bench::heapBytes();
    for (auto _ : state)
        operations = model->missingCommitsFromHistory(otherTip).size();
    const std::size_t after = bench::heapBytes();
    const std::size_t kept = after - std::min(before, after);
    if (operations != std::size_t(ownCount))
        state.SkipWithError("unexpected number of operations");
    state.counters["commits"] = double(state.range(0));
    state.counters["MB_kept"] = double(kept) / 1e6;
}

// The first look at a tip, as the rebase sheet's preview makes it when it opens: each run opens the model afresh
// (untimed), so that nothing compared before is remembered.
void missingCommitsAtFirstLook(benchmark::State& state, const QString& path, const QString& tipSHA1,
                               std::size_t expectedOperations)
{
    std::size_t operations = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto model = openModel(path);
        const GCCommit tip = model->liveRepository().findCommitWithSHA1(tipSHA1);
        state.ResumeTiming();
        operations = model->missingCommitsFromHistory(tip).size();
        state.PauseTiming();
        model.reset();
        state.ResumeTiming();
    }
    if (operations != expectedOperations)
        state.SkipWithError("unexpected number of operations");
}

void BM_MissingCommitsFromHistory(benchmark::State& state)
{
    missingCommitsFromOtherChain(state, divergedChains(int(state.range(0)), int(state.range(1))));
}
BENCHMARK(BM_MissingCommitsFromHistory)->Args({100'000, 1'000})->Unit(benchmark::kMillisecond);

void BM_MissingCommitsFromHistoryAtFirstLook(benchmark::State& state)
{
    const GeneratedRepository& repository = divergedChains(int(state.range(0)), int(state.range(1)));
    missingCommitsAtFirstLook(state, repository.path(), repository.revParse(QStringLiteral("other")), std::size_t(state.range(1)));
}
BENCHMARK(BM_MissingCommitsFromHistoryAtFirstLook)->Args({100'000, 1'000})->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_MissingCommitsFromHistoryOnSharedPaths(benchmark::State& state)
{
    missingCommitsFromOtherChain(state, divergedChains(int(state.range(0)), int(state.range(1)), true));
}
BENCHMARK(BM_MissingCommitsFromHistoryOnSharedPaths)->Args({100'000, 1'000})->Unit(benchmark::kMillisecond);

// The comparison alone: main's own commits against other's since they parted, by a new GCPatchIdentities each time
// (kept 0) or by one that already compared them once (kept 1). Each commit's diff reads the whole flat folder of
// 100,000 files, as git's does.
void BM_ChangesMadeSince(benchmark::State& state)
{
    const GeneratedRepository& repository = divergedChains(100'000, 1'000, true);
    const GCRepository gcRepository = GCRepository::open(repository.path());
    const GCCommit main = gcRepository.findCommitWithSHA1(repository.revParse("main"));
    const GCCommit other = gcRepository.findCommitWithSHA1(repository.revParse("other"));
    const std::vector<GCCommit> own = gcRepository.lookupCommitsReachableOnlyFrom(main, {other});
    const bool kept = state.range(0) != 0;
    GCPatchIdentities keptIdentities;
    if (kept)
        keptIdentities.findChangesMadeSince(gcRepository, other, {main}, own);
    std::size_t made = 0;
    for (auto _ : state) {
        GCPatchIdentities fresh;
        const std::vector<bool> found = (kept ? keptIdentities : fresh).findChangesMadeSince(gcRepository, other, {main}, own);
        made = std::size_t(std::count(found.begin(), found.end(), true));
    }
    if (made != 0)
        state.SkipWithError("unexpected change made on both sides");
    state.counters["own_commits"] = double(own.size());
}
BENCHMARK(BM_ChangesMadeSince)->ArgName("kept")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

/// A clone of REBASE_PREVIEW_REPOSITORY (a clone of git.git, say), or else of the generated git-shaped history, with
/// "topic" checked out: five commits on the newest first-parent ancestor of the default branch that lies 1,000 commits
/// or more below it. The first makes the change that one of those commits makes, the others edit files that some
/// of them change alone, so that their full patch identities are compared.
struct TopicOnOlderBase {
    QTemporaryDir folder;
    QString target;
    /// Target's first-parent commits down to the base, each inserted, and the topic commit whose change it made.
    std::size_t expectedOperations = 0;
};

const TopicOnOlderBase& topicOnOlderBase()
{
    static std::unique_ptr<TopicOnOlderBase> made;
    if (made)
        return *made;
    made = std::make_unique<TopicOnOlderBase>();
    const QString given = qEnvironmentVariable("REBASE_PREVIEW_REPOSITORY");
    const QString source = given.isEmpty() ? bench::generatedHistoryPath(bench::HistoryShape::gitShaped) : given;
    const QString path = made->folder.path();
    const QProcessEnvironment environment = isolatedGitEnvironment();
    const auto git = [&](const QStringList& arguments, const QByteArray& input = {}) {
        return QString::fromUtf8(runGitIn(path, arguments, input, environment));
    };
    git({"clone", "-q", source, "."});
    made->target = git({"rev-parse", "HEAD"});
    const auto countBelow = [&](int depth) { return git({"rev-list", "--count", made->target + "~" + QString::number(depth) + ".." + made->target}).toInt(); };
    int low = 1;
    int high = git({"rev-list", "--first-parent", "--count", made->target}).toInt() - 1;
    while (low < high) {
        const int middle = (low + high) / 2;
        if (countBelow(middle) >= 1'000)
            high = middle;
        else
            low = middle + 1;
    }
    const QString base = git({"rev-parse", made->target + "~" + QString::number(low)});

    // The target's commits that change one file, oldest first.
    std::vector<std::pair<QString, QString>> singleFileCommits;
    QString commit;
    QStringList files;
    const auto takeCommit = [&] {
        if (files.size() == 1)
            singleFileCommits.emplace_back(commit, files.front());
        files.clear();
    };
    for (const QString& line : git({"log", "--reverse", "--no-merges", "--no-renames", "--format=commit %H", "--name-only",
                                    base + ".." + made->target}).split('\n')) {
        if (line.startsWith("commit ")) {
            takeCommit();
            commit = line.mid(7);
        } else if (!line.isEmpty()) {
            files.append(line);
        }
    }
    takeCommit();
    const auto blobAt = [&](const QString& revision, const QString& file) -> std::optional<QString> {
        const QString listed = git({"ls-tree", revision, "--", file});
        if (listed.isEmpty())
            return std::nullopt;
        return listed.section(' ', 2, 2).section('\t', 0, 0);
    };
    const auto modeAt = [&](const QString& revision, const QString& file) { return git({"ls-tree", revision, "--", file}).section(' ', 0, 0); };
    QByteArray stream;
    int time = 1700000000;
    const auto addCommit = [&](const QByteArray& message, const QString& from, const QByteArray& change) {
        stream += "commit refs/heads/topic\ncommitter Bench <bench@example.com> " + QByteArray::number(time++) + " +0000\ndata "
            + QByteArray::number(message.size()) + "\n" + message + "\n";
        if (!from.isEmpty())
            stream += "from " + from.toUtf8() + "\n";
        stream += change + "\n";
    };
    QStringList used;
    for (const auto& [sha1, file] : singleFileCommits) {
        const std::optional<QString> before = blobAt(sha1 + "^", file);
        const std::optional<QString> after = blobAt(sha1, file);
        if (before && after && before == blobAt(base, file) && modeAt(sha1, file) == modeAt(base, file)) {
            addCommit("The change a newer commit makes", base, "M " + modeAt(base, file).toUtf8() + " " + after->toUtf8() + " " + file.toUtf8() + "\n");
            used.append(file);
            break;
        }
    }
    if (used.isEmpty())
        throw std::runtime_error("no commit of the target makes a change that applies to the base as it is");
    for (const auto& [sha1, file] : singleFileCommits) {
        if (used.size() == 5)
            break;
        if (used.contains(file) || !blobAt(base, file) || modeAt(base, file) != "100644")
            continue;
        const QByteArray content = runGitIn(path, {"cat-file", "blob", base + ":" + file}, {}, environment) + "\nedited on the topic\n";
        addCommit("Edit " + file.toUtf8(), {}, "M 100644 inline " + file.toUtf8() + "\ndata " + QByteArray::number(content.size()) + "\n" + content);
        used.append(file);
    }
    git({"fast-import", "--quiet"}, stream);
    git({"checkout", "-q", "topic"});
    made->expectedOperations = std::size_t(git({"rev-list", "--first-parent", "--count", base + ".." + made->target}).toInt()) + 1;
    return *made;
}

// The rebase sheet's first preview of a short topic onto a target far ahead, on a real history with nested folders.
void BM_RebasePreviewOfTopic(benchmark::State& state)
{
    const TopicOnOlderBase& repository = topicOnOlderBase();
    missingCommitsAtFirstLook(state, repository.folder.path(), repository.target, repository.expectedOperations);
}
BENCHMARK(BM_RebasePreviewOfTopic)->Iterations(5)->Unit(benchmark::kMillisecond);

// HEAD's history against a tip that merged it: the other chain is inserted and HEAD's own commits, which the tip
// reaches through its merge, are left out. What the walk for them costs follows the commits of both sides since
// they parted, not the history's length.
void BM_MissingCommitsFromMergingTip(benchmark::State& state)
{
    const int length = int(state.range(0));
    const int ownCount = int(state.range(1));
    const GeneratedRepository& repository = divergedChains(length, ownCount);
    static const QString merge = [&] {
        const QString sha1 = bench::runGit(repository.path(), {QStringLiteral("commit-tree"), QStringLiteral("other^{tree}"),
                                                               QStringLiteral("-p"), QStringLiteral("other"), QStringLiteral("-p"),
                                                               QStringLiteral("main"), QStringLiteral("-m"), QStringLiteral("Merge main")})
                                 .trimmed();
        bench::runGit(repository.path(), {QStringLiteral("update-ref"), QStringLiteral("refs/heads/merged"), sha1});
        return sha1;
    }();
    auto model = openModel(repository.path());
    const GCCommit mergeTip = model->liveRepository().findCommitWithSHA1(merge);
    std::size_t operations = 0;
    for (auto _ : state)
        operations = model->missingCommitsFromHistory(mergeTip).size();
    if (operations != std::size_t(2 * ownCount + 1))
        state.SkipWithError("unexpected number of operations");
    state.counters["commits"] = length;
}
BENCHMARK(BM_MissingCommitsFromMergingTip)->Args({100'000, 1'000})->Unit(benchmark::kMillisecond);

// The pairing alone, with both chains already read.
void BM_MissingCommitsPairing(benchmark::State& state)
{
    const int length = int(state.range(0));
    const int ownCount = int(state.range(1));
    const GeneratedRepository& repository = divergedChains(length, ownCount);
    auto model = openModel(repository.path());
    const std::vector<AnyCommit> history = model->history().projectedCommits();
    const GCCommit otherTip = model->liveRepository().findCommitWithSHA1(repository.revParse("other"));
    std::vector<GCCommit> otherChain = firstParentAncestors(model->liveRepository(), otherTip);
    otherChain.insert(otherChain.begin(), otherTip);
    const std::vector<PhysicalCommit> otherCommits = model->physicalCommits(otherChain);
    for (auto _ : state)
        benchmark::DoNotOptimize(model->missingCommits(history, otherCommits).size());
}
BENCHMARK(BM_MissingCommitsPairing)->Args({100'000, 1'000})->Unit(benchmark::kMillisecond);

/// A short chain with `branchCount` branches and as many tags.
const GeneratedRepository& manyReferences(int branchCount)
{
    static std::map<int, std::unique_ptr<GeneratedRepository>> repositories;
    auto& repository = repositories[branchCount];
    if (!repository) {
        repository = std::make_unique<GeneratedRepository>(10);
        const QString tip = repository->commitChain("main", "main", 10, 0, 1);
        QByteArray updates;
        for (int index = 0; index < branchCount; ++index) {
            updates += "create refs/heads/branch" + QByteArray::number(index) + ' ' + tip.toUtf8() + '\n';
            updates += "create refs/tags/tag" + QByteArray::number(index) + ' ' + tip.toUtf8() + '\n';
        }
        bench::runGit(repository->path(), {QStringLiteral("update-ref"), QStringLiteral("--stdin")}, updates);
        bench::runGit(repository->path(), {QStringLiteral("pack-refs"), QStringLiteral("--all")});
    }
    return *repository;
}

// Leaving and entering the working phase once, with one branch moved outside in between: the reference snapshot,
// its comparison and the stage copy.
void BM_ExternalChangesRoundTrip(benchmark::State& state)
{
    const GeneratedRepository& repository = manyReferences(int(state.range(0)));
    auto model = openModel(repository.path());
    GCLiveRepository& live = model->liveRepository();
    const GCCommit tip = live.findCommitWithSHA1(repository.revParse("main"));
    const GCCommit parent = live.findCommitWithSHA1(repository.revParse("main~1"));
    bool moved = false;
    for (auto _ : state) {
        state.PauseTiming();
        bench::runGit(repository.path(), {QStringLiteral("update-ref"), QStringLiteral("refs/heads/branch7"),
                                          (moved ? tip : parent).SHA1()});
        moved = !moved;
        state.ResumeTiming();
        model->setIsKey(true);
        model->registerExternalChangesUndo();
        model->setIsKey(false);
        model->refreshExternalChangesUndoSnapshot();
        // As after a write: the reference snapshot is taken again.
        model->takeRefExternalChangesUndoSnapshot();
    }
    state.counters["references"] = double(state.range(0)) * 2;
}
BENCHMARK(BM_ExternalChangesRoundTrip)->Arg(1'000)->Arg(20'000)->Unit(benchmark::kMillisecond);

} // namespace
