#pragma once

#include "gitkit/GCDiff.h"

#include <QByteArray>

#include <array>
#include <cstdint>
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

/// The files the commit changes against its first parent (a root commit: against nothing), in the diff's order.
/// Only the entries of folders whose ids differ are compared, so the cost follows what changed; trees that git
/// would not have written (entries out of order, modes it no longer writes) are left to libgit2's diff, which
/// reads them whole.
std::vector<GCTreeChange> GCLookupTreeChanges(const GCRepository& repository, const GCCommit& commit);
