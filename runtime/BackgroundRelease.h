#pragma once

// Letting go of large things off the main thread: freeing a repository handle, a diff of a hundred thousand files or
// the stat data of a large working directory takes the main thread ten milliseconds or more each, and a closing
// window lets go of several at once.

#include <chrono>
#include <cstddef>
#include <functional>

/// The elements (a diff's files, an index's entries) beyond which a collection takes the main thread a few
/// milliseconds or more to free, and is handed over.
inline constexpr std::size_t largeForTheMainThread = 4096;

/// Runs `release` on a thread kept for that, after whatever was handed over before it, when called on the main
/// thread of a running application; anywhere else it runs at once. What `release` holds goes on that thread too.
void releaseInBackground(std::function<void()> release);

/// Returns once everything handed over before the call has been let go of.
void waitForBackgroundReleases();

/// Runs `write` (of a file of the program's own) as `releaseInBackground` runs what it is given; until it has run it
/// is pending, and the program waits for it before it ends.
void writeInBackground(std::function<void()> write);

/// Waits until no write handed over is pending, at most `limit`; answers whether none is.
bool waitForBackgroundWrites(std::chrono::milliseconds limit);
