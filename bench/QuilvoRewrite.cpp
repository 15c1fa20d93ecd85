// The rewrite side of bench/compare-rewrite: one history edit done the way Quilvo does it, as a whole process.
//
//   quilvo-rewrite REPOSITORY BRANCH fixup N       folds the commit N below the tip into its parent
//   quilvo-rewrite REPOSITORY BRANCH move-oldest N  moves the oldest of the newest N commits to the top
//   quilvo-rewrite REPOSITORY BRANCH move N         moves the commit N below the tip to the top
//
// It reads the branch, applies the edit to the virtual history, realises it in memory and moves the branch to
// the new tip with a reference transform. The working directory is not written: both edits keep the final tree.

#include "gitkit/BaseError.h"
#include "gitkit/GCCommit.h"
#include "gitkit/GCLocalBranch.h"
#include "gitkit/GCObjectWriteBatch.h"
#include "gitkit/GCReferenceTransform.h"
#include "gitkit/GCRepository.h"
#include "history/VirtualHistory.h"

#include <QUuid>

#include <cstdio>
#include <exception>

namespace {

int run(const QString& path, const QString& branchName, const QString& edit, int count)
{
    const GCRepository repository = GCRepository::open(path);
    const GCLocalBranch branch = repository.findLocalBranchWithName(branchName);
    const GCCommit tip = repository.lookupTipCommitForBranch(branch);

    std::vector<PhysicalCommit> commits;
    for (std::optional<GCCommit> commit = tip; commit;) {
        std::vector<GCCommit> parents = repository.lookupParentsForCommit(*commit);
        std::vector<GCCommit> secondary(parents.size() > 1 ? parents.begin() + 1 : parents.end(), parents.end());
        commits.emplace_back(QUuid::createUuid(), *commit, std::move(secondary));
        commit = parents.empty() ? std::nullopt : std::optional<GCCommit>(parents.front());
    }
    if (count < 1 || size_t(count) >= commits.size()) {
        std::fprintf(stderr, "the branch has only %zu commits\n", commits.size());
        return 2;
    }

    VirtualHistory history(repository, commits);
    if (edit == QLatin1String("fixup"))
        history.apply(VirtualHistory::Operation::MutateCommit{commits[size_t(count)], VirtualHistory::CommitMutation::fixupIntoParent()});
    else if (edit == QLatin1String("move-oldest"))
        history.apply(VirtualHistory::Operation::MoveCommit{commits[size_t(count) - 1], AnyCommit(commits.front())});
    else if (edit == QLatin1String("move"))
        history.apply(VirtualHistory::Operation::MoveCommit{commits[size_t(count)], AnyCommit(commits.front())});
    else {
        std::fprintf(stderr, "unknown edit %s\n", qPrintable(edit));
        return 2;
    }

    // The new commits and trees go to disk as one pack, before the branch points at them.
    GCObjectWriteBatch batch(repository);
    const VirtualHistory::RealizationOutcome outcome = history.realize();
    const auto* possible = std::get_if<VirtualHistory::RealizationOutcome::Possible>(&outcome.value);
    if (!possible || !possible->tipCommit) {
        std::fprintf(stderr, "the edit could not be realised without stopping\n");
        return 1;
    }
    batch.flush();
    GCReferenceTransform transform(repository, QStringLiteral("quilvo-rewrite: %1").arg(edit));
    transform.setDirectTarget(*possible->tipCommit, branch);
    transform.apply();
    std::printf("%s\n", qPrintable(possible->tipCommit->SHA1()));
    return 0;
}

}

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: quilvo-rewrite REPOSITORY BRANCH fixup|move-oldest|move N\n");
        return 2;
    }
    try {
        return run(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), std::atoi(argv[4]));
    } catch (const BaseError& error) {
        std::fprintf(stderr, "quilvo-rewrite: %s\n", qPrintable(error.debugDescription()));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "quilvo-rewrite: %s\n", error.what());
    }
    return 1;
}
