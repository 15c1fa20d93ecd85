#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

/// The stat data that tells whether a file or folder changed.
struct GCFileStamp {
    std::int64_t mtimeSeconds = 0;
    std::int64_t mtimeNanoseconds = 0;
    std::int64_t ctimeSeconds = 0;
    std::int64_t ctimeNanoseconds = 0;
    std::uint64_t inode = 0;
    std::int64_t size = -1;  // -1: nothing there
    friend bool operator==(const GCFileStamp&, const GCFileStamp&) = default;

    static GCFileStamp of(const struct stat& status)
    {
        return {status.st_mtim.tv_sec, status.st_mtim.tv_nsec, status.st_ctim.tv_sec, status.st_ctim.tv_nsec,
            static_cast<std::uint64_t>(status.st_ino), static_cast<std::int64_t>(status.st_size)};
    }
    static GCFileStamp ofPath(const std::string& path)
    {
        struct stat status;
        return stat(path.c_str(), &status) == 0 ? of(status) : GCFileStamp {};
    }
    // A change made after `recordedAt` shows in the stamp only when the stamp's second was over by then.
    bool settledBefore(std::int64_t recordedAt) const { return mtimeSeconds + 1 < recordedAt; }
};
