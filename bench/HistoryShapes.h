#pragma once

// Fast-import streams of histories shaped like real projects', for the benchmarks and the opening script.

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace bench {

/// A fixed sequence of pseudo-random numbers, so that every run generates the same repository.
class Sequence {
public:
    explicit Sequence(std::uint64_t seed) : m_state(seed) { }

    std::uint32_t next(std::uint32_t bound)
    {
        m_state = m_state * 6364136223846793005ULL + 1442695040888963407ULL;
        return std::uint32_t(m_state >> 33) % bound;
    }

private:
    std::uint64_t m_state;
};

/// A "main" branch into which one long-lived branch, "upstream", is merged `mergeCount` times; before each merge
/// upstream gains 1 to 3 commits and main 1 or 2 of its own (a fork that syncs its upstream, a release branch).
QByteArray mergeHeavyHistoryStream(int mergeCount);

/// A history shaped like git's: a first-parent line of `firstParentCount` commits on "main" of which `mergeCount`
/// are merges of short topic branches (forked a few commits below, 1 to 7 commits long, about 3.7 on average) and
/// an annotated tag on every `firstParentCount / tagCount`-th commit of the line. At 25,000 / 15,000 / 1,000 it
/// holds about 80,000 commits.
QByteArray gitShapedHistoryStream(int firstParentCount, int mergeCount, int tagCount);

/// Makes a repository at `folder` (created when missing) from the stream, with "main" checked out.
void writeRepository(const QString& folder, const QByteArray& stream);

/// The histories the benchmarks open.
enum class HistoryShape {
    /// A branch merged into main 2,000 times.
    mergeHeavy,
    /// Git's shape: 25,000 first-parent commits, 15,000 merges, 1,000 tags, about 80,000 commits.
    gitShaped,
};

/// The folder of a repository of that shape, written on first request and kept (in a temporary folder) for the
/// rest of the process.
QString generatedHistoryPath(HistoryShape shape);

} // namespace bench
