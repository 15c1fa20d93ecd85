#include "history/Understanding.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <tuple>
#include <unordered_map>
#include <utility>

namespace {

using CommitID = std::array<unsigned char, 20>;

struct CommitIDHash {
    size_t operator()(const CommitID& id) const noexcept
    {
        // Object ids are uniformly distributed already.
        size_t value;
        std::memcpy(&value, id.data(), sizeof value);
        return value;
    }
};

/// A first-parent line read one commit at a time, as far as a search needs it: either a list given newest
/// first or the walk from a tip through first parents. Positions are looked up by object id.
class FirstParentLine {
public:
    FirstParentLine(GCRepository repository, GCCommit tip)
        : m_repository(std::move(repository))
        , m_next(std::move(tip))
    {
    }
    explicit FirstParentLine(const std::vector<GCCommit>& given)
        : m_given(&given)
    {
    }

    bool isExhausted() const { return m_given ? m_commits.size() == m_given->size() : !m_next; }
    std::size_t size() const { return m_commits.size(); }
    /// Whether every element read so far is the first parent of the one before it; walked lines always are.
    bool isChainSoFar() const { return m_isChain; }

    /// Reads the next commit; only when the line is not exhausted.
    const GCCommit& extend()
    {
        if (m_given) {
            const GCCommit& commit = (*m_given)[m_commits.size()];
            if (!m_commits.empty() && m_isChain)
                m_isChain = m_commits.back().parentSHA1s().value(0) == commit.SHA1();
            m_commits.push_back(commit);
        } else {
            m_commits.push_back(std::move(*m_next));
            std::vector<GCCommit> parents = m_repository->lookupParentsForCommit(m_commits.back());
            m_next = parents.empty() ? std::nullopt : std::optional<GCCommit>(std::move(parents.front()));
        }
        m_positions.try_emplace(m_commits.back().id(), m_commits.size() - 1);
        return m_commits.back();
    }

    std::optional<std::size_t> position(const GCCommit& commit) const
    {
        const auto found = m_positions.find(commit.id());
        return found == m_positions.end() ? std::nullopt : std::optional<std::size_t>(found->second);
    }

    const GCCommit& operator[](std::size_t position) const { return m_commits[position]; }

private:
    const std::vector<GCCommit>* m_given = nullptr;
    std::optional<GCRepository> m_repository;
    std::optional<GCCommit> m_next;
    std::vector<GCCommit> m_commits;
    std::unordered_map<CommitID, std::size_t, CommitIDHash> m_positions;
    bool m_isChain = true;
};

struct Meeting {
    std::size_t historyIndex;
    std::size_t branchOrder;
    std::size_t linePosition;

    bool isBetterThan(const std::optional<Meeting>& other) const
    {
        return !other || std::tie(historyIndex, branchOrder) < std::tie(other->historyIndex, other->branchOrder);
    }
};

struct BranchLine {
    GCBranch branch;
    FirstParentLine line;
    bool isSearching = true;
};

/// Exact search for any list: every line is read to its end (lines may have been read in part already) and
/// compared with the whole history.
std::optional<Meeting> searchUnordered(const std::vector<GCCommit>& history, std::vector<BranchLine>& lines)
{
    FirstParentLine indexed(history);
    while (!indexed.isExhausted())
        indexed.extend();
    std::optional<Meeting> best;
    for (std::size_t order = 0; order < lines.size(); ++order) {
        FirstParentLine& line = lines[order].line;
        while (!line.isExhausted())
            line.extend();
        for (std::size_t position = 0; position < line.size(); ++position) {
            if (const auto index = indexed.position(line[position])) {
                const Meeting meeting{*index, order, position};
                if (meeting.isBetterThan(best))
                    best = meeting;
            }
        }
    }
    return best;
}

/// The search for a history that is a first-parent chain. Two first-parent lines that meet share everything
/// below the meeting commit, so reading the history and each line one commit at a time, in turns, finds each
/// line's newest shared commit first, and no line is read further than its meeting. Falls back to the exact
/// search when the history turns out not to be a chain.
std::optional<Meeting> searchChains(FirstParentLine& history, const std::vector<GCCommit>* givenHistory,
    std::vector<BranchLine>& lines)
{
    // An empty history meets nothing; no line needs reading.
    if (history.isExhausted())
        return std::nullopt;
    std::optional<Meeting> best;
    const auto settle = [&](std::size_t order, std::size_t historyIndex, std::size_t linePosition) {
        lines[order].isSearching = false;
        const Meeting meeting{historyIndex, order, linePosition};
        if (meeting.isBetterThan(best))
            best = meeting;
    };
    for (;;) {
        bool isAnySearching = false;
        for (std::size_t order = 0; order < lines.size(); ++order) {
            BranchLine& line = lines[order];
            if (!line.isSearching)
                continue;
            // A line read to its end has been compared with the history read so far; once that covers every
            // index that could still win, nothing better can come from it.
            const bool historyCoversBest = best && history.size() > best->historyIndex;
            if (line.line.isExhausted() && (history.isExhausted() || historyCoversBest)) {
                line.isSearching = false;
                continue;
            }
            isAnySearching = true;
        }
        if (!isAnySearching)
            return best;

        if (!history.isExhausted()) {
            const GCCommit& commit = history.extend();
            if (!history.isChainSoFar())
                return searchUnordered(*givenHistory, lines);
            for (std::size_t order = 0; order < lines.size(); ++order) {
                if (!lines[order].isSearching)
                    continue;
                if (const auto position = lines[order].line.position(commit))
                    settle(order, history.size() - 1, *position);
            }
        }
        for (std::size_t order = 0; order < lines.size(); ++order) {
            BranchLine& line = lines[order];
            if (!line.isSearching || line.line.isExhausted())
                continue;
            const GCCommit& commit = line.line.extend();
            if (const auto index = history.position(commit))
                settle(order, *index, line.line.size() - 1);
        }
    }
}

}  // namespace

const QStringList& Understanding::centralBranchNames()
{
    static const QStringList names{"main", "master", "dev", "develop", "development", "release", "stable", "latest",
        "prod", "production", "gh-pages"};
    return names;
}

const QStringList& Understanding::wellKnownBranchNames()
{
    static const QStringList names{"master", "main", "gh-pages", "dev", "develop", "next", "beta", "release", "stable",
        "alpha", "development", "latest", "prod", "production", "preprod"};
    return names;
}

Understanding::Understanding(GCRepository repository)
    : m_repository(std::move(repository))
{
}

std::optional<GCLocalBranch> Understanding::centralBranchAmong(const std::vector<GCLocalBranch>& branches)
{
    for (const QString& name : centralBranchNames()) {
        const auto found = std::find_if(branches.begin(), branches.end(),
            [&](const GCLocalBranch& branch) { return branch.name() == name; });
        if (found != branches.end())
            return *found;
    }
    return std::nullopt;
}

std::vector<GCLocalBranch> Understanding::branchesExcluding(const std::vector<GCLocalBranch>& branches,
    const GCBranch& excluded)
{
    std::vector<GCLocalBranch> kept;
    std::copy_if(branches.begin(), branches.end(), std::back_inserter(kept),
        [&](const GCLocalBranch& branch) { return !(static_cast<const GCBranch&>(branch) == excluded); });
    return kept;
}

std::optional<GCLocalBranch> Understanding::centralBranch() const
{
    return centralBranchAmong(m_repository.listLocalBranchesNamed(centralBranchNames()));
}

std::vector<GCLocalBranch> Understanding::wellKnownBranches() const
{
    return m_repository.listLocalBranchesNamed(wellKnownBranchNames());
}

std::optional<GCLocalBranch> Understanding::fallbackBranch(const GCLocalBranch& deleted) const
{
    // The deleted branch was read earlier and its tip may have moved since, so it is known by its name alone.
    const auto isDeleted = [&](const GCLocalBranch& branch) { return branch.fullName() == deleted.fullName(); };
    const auto firstOther = [&](const std::vector<GCLocalBranch>& branches) -> std::optional<GCLocalBranch> {
        const auto other = std::find_if_not(branches.begin(), branches.end(), isDeleted);
        return other == branches.end() ? std::nullopt : std::optional<GCLocalBranch>(*other);
    };
    if (const std::optional<GCLocalBranch> central = centralBranch(); central && !isDeleted(*central))
        return central;
    if (std::optional<GCLocalBranch> wellKnown = firstOther(wellKnownBranches()))
        return wellKnown;
    return firstOther(m_repository.listLocalBranches());
}

namespace {

std::vector<BranchLine> wellKnownLines(const std::vector<GCLocalBranch>& branches)
{
    // Every tip is read before any search, so a branch that cannot be read fails the question as a whole.
    std::vector<BranchLine> lines;
    lines.reserve(branches.size());
    for (const GCLocalBranch& branch : branches) {
        const GCRepository repository = branch.repository();
        GCCommit tip = repository.lookupTipCommitForBranch(branch);
        lines.push_back(BranchLine{branch, FirstParentLine(repository, std::move(tip))});
    }
    return lines;
}

std::optional<Understanding::CentralBranchJunction> junctionOf(const std::optional<Meeting>& meeting,
    const std::vector<BranchLine>& lines)
{
    if (!meeting)
        return std::nullopt;
    const BranchLine& line = lines[meeting->branchOrder];
    return Understanding::CentralBranchJunction{line.branch, line.line[meeting->linePosition], meeting->linePosition};
}

}  // namespace

std::optional<Understanding::CentralBranchJunction> Understanding::junctionForHistory(const std::vector<GCCommit>& history) const
{
    std::vector<BranchLine> lines = wellKnownLines(wellKnownBranches());
    FirstParentLine historyLine(history);
    return junctionOf(searchChains(historyLine, &history, lines), lines);
}

std::optional<GCBranch> Understanding::centralBranchJunction(const GCLocalBranch& branch) const
{
    if (wellKnownBranchNames().contains(branch.name()))
        return std::nullopt;
    const GCRepository repository = branch.repository();
    GCCommit tip = repository.lookupTipCommitForBranch(branch);
    std::vector<BranchLine> lines = wellKnownLines(wellKnownBranches());
    // The branch's history is walked only as far as the search needs it, not read whole.
    FirstParentLine historyLine(repository, std::move(tip));
    const auto junction = junctionOf(searchChains(historyLine, nullptr, lines), lines);
    return junction ? std::optional<GCBranch>(junction->centralBranch) : std::nullopt;
}
