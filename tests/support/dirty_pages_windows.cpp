// SPDX-License-Identifier: MIT
// Windows does not say which of a file's pages are dirty.
#include "tests/support/dirty_pages.h"

namespace zep::test {

std::optional<std::int64_t> dirtyBytes(int) { return std::nullopt; }

bool startedWritesShowIn(const std::string&) { return false; }

}  // namespace zep::test
