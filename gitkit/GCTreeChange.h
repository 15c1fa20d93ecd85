#pragma once

#include "gitkit/GCDiff.h"

#include <QByteArray>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class GCCommit;
class GCRepository;

/// One file that differs between two trees, as libgit2's diff of the trees without rename detection has it: a file
/// that changed kind (became a link, say) is a deletion and an addition. Modes are Git's entry modes; the side
/// without the file has mode 0 and a zero id.
struct GCTreeChange {
    GCFileDiffChange change = GCFileDiffChange::modified;
    QByteArray path;
    std::uint32_t oldMode = 0;
    std::uint32_t newMode = 0;
    std::array<unsigned char, 20> oldID {};
    std::array<unsigned char, 20> newID {};
    friend bool operator==(const GCTreeChange&, const GCTreeChange&) = default;
};

/// The trees read for the last commit compared, kept until the next one has been compared: along a chain of
/// commits a commit's trees are its child's old side, so each is read once. Holds no more than two commits' trees
/// along their changed paths; lives no longer than the repository handle it was used with.
class GCRecentTrees {
public:
    GCRecentTrees();
    ~GCRecentTrees();
    GCRecentTrees(const GCRecentTrees&) = delete;
    GCRecentTrees& operator=(const GCRecentTrees&) = delete;

    /// What the look-ups read and keep; known to them alone.
    struct Trees;

private:
    friend std::vector<GCTreeChange> GCLookupTreeChanges(const GCRepository&, const GCCommit&, GCRecentTrees*);
    std::unique_ptr<Trees> m_trees;
};

/// The files the commit changes against its first parent (a root commit: against nothing), in the diff's order.
/// Only the entries of folders whose ids differ are compared, so the cost follows what changed; trees that git
/// would not have written (entries out of order, modes it no longer writes) are left to libgit2's diff, which
/// reads them whole. With `recent`, trees the last commit compared there are not read again.
std::vector<GCTreeChange> GCLookupTreeChanges(const GCRepository& repository, const GCCommit& commit,
                                              GCRecentTrees* recent = nullptr);
