#pragma once

// Letting go of large things off the main thread: freeing a repository handle, a diff of a hundred thousand files or
// the stat data of a large working directory takes the main thread ten milliseconds or more each, and a closing
// window lets go of several at once.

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
