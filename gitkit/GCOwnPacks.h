#pragma once

#include "gitkit/GCRepository.h"

#include <QStringList>

#include <cstddef>
#include <functional>

/// The packs that Quilvo's object writes add to a repository, kept few so that object look-ups stay fast for
/// Quilvo and for every other Git tool on the repository. Small writes become loose objects, as Git unpacks a
/// small fetch; larger ones become one pack, named in Quilvo's list of its own packs. Once that list holds more
/// packs than the limit, the smaller ones are merged, off the thread that wrote, into one new pack, written and
/// indexed completely before the old ones are removed, so an object is readable at every moment, also after a
/// crash at any step. Packs that
/// Quilvo did not write are never touched, and no object is ever removed: only a pack's second copy of objects
/// that the merged pack already holds.
class GCOwnPacks {
public:
    struct Limits {
        /// Writes of fewer objects become loose objects (Git's own limit for unpacking a fetch).
        std::size_t looseObjectLimit = 100;
        /// More of Quilvo's packs than this are merged (well under Git's own limit of 50 for `gc --auto`).
        std::size_t packLimit = 16;
    };
    static Limits limits();
    static void setLimits(const Limits& limits);

    /// The names ("pack-<SHA-1>") of the packs that Quilvo wrote and that are still in the repository.
    static QStringList listed(const GCRepository& repository);
    /// Merges Quilvo's packs when there are more than the limit; returns whether it did. Another merge of the same
    /// packs running at the same moment, in this process or another, makes this one do nothing.
    static bool merge(const GCRepository& repository);
    /// Starts the same merge off the calling thread when there are more packs than the limit, so that no write
    /// waits for it; objects stay readable from the old packs until the merged one is in place. The repository
    /// sees the merged pack by itself; it lets go of the removed packs on its next call here.
    static void mergeInBackground(const GCRepository& repository);
    /// Waits for the background merges and lets the repository let go of the packs they removed.
    static void finishBackgroundMerges(const GCRepository& repository);
    /// Waits for the background merges of every repository.
    static void waitForBackgroundMerges();

    /// The steps of a merge after which a crash leaves something behind.
    enum class MergeStep {
        packStaged,      // the merged pack is complete in its staging folder, outside the object database
        packListed,      // the list names the merged pack (not yet in place) and the old ones
        packInPlace,     // the merged pack is in the object database beside the old ones
        oldPackRemoved,  // one old pack is gone (after each)
    };
    /// For tests: called after each step; throwing from it stops the merge there as a crash would.
    static void setMergeStepHook(std::function<void(MergeStep)> hook);
};
