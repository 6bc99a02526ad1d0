// SPDX-License-Identifier: MIT
// How much of a file the page cache still holds unwritten: what is left of
// a file's writes that no one has started yet, for the tests of writeback.
// One implementation per system (dirty_pages_posix.cpp, _windows.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zep::test {

// The bytes of the file open at `fd` that are dirty in the page cache, not
// yet handed to the disk; none where the system cannot say (no cachestat(2),
// a file system that keeps no dirty pages).
std::optional<std::int64_t> dirtyBytes(int fd);

// Whether a file in `directory` shows its started writes: the system says
// how much of it is dirty, and starting its writes makes that less (a file
// system in memory keeps its pages dirty, and there is nothing to start).
bool startedWritesShowIn(const std::string& directory);

}  // namespace zep::test
