// SPDX-License-Identifier: MIT
// A file's dirty pages on Linux, from cachestat(2); other systems cannot say.
#include "tests/support/dirty_pages.h"

#include <fcntl.h>
#include <unistd.h>

#include <vector>

#if defined(__linux__)
#include <sys/syscall.h>
#endif

namespace zep::test {
#if defined(__linux__)
namespace {

// Linux gave cachestat the same number on every machine; C libraries older
// than the call do not name it, and a kernel older than it says ENOSYS.
#if defined(SYS_cachestat)
constexpr long CACHESTAT = SYS_cachestat;
#else
constexpr long CACHESTAT = 451;
#endif

}  // namespace
#endif

std::optional<std::int64_t> dirtyBytes(int fd) {
#if defined(__linux__)
  // The kernel's structs of cachestat(2), spelled out: not every C library
  // that knows the call's number has the header that declares them.
  struct Range {
    std::uint64_t offset;
    std::uint64_t length;  // 0: to the end of the file
  };
  struct Counts {
    std::uint64_t cached, dirty, writeback, evicted, recentlyEvicted;
  };
  const Range whole{0, 0};
  Counts counts{};
  if (::syscall(CACHESTAT, fd, &whole, &counts, 0) != 0 || counts.cached == 0) return std::nullopt;
  return static_cast<std::int64_t>(counts.dirty) * ::sysconf(_SC_PAGESIZE);
#else
  (void)fd;
  return std::nullopt;
#endif
}

bool startedWritesShowIn(const std::string& directory) {
#if defined(__linux__)
  const std::string path = directory + "/dirty-pages-probe";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  if (fd < 0) return false;
  const std::vector<char> bytes(1 << 20, 'z');
  bool written = true;
  for (int piece = 0; piece < 4 && written; ++piece) {
    written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }
  const std::optional<std::int64_t> before = dirtyBytes(fd);
  const bool started = written && ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE) == 0;
  const std::optional<std::int64_t> after = dirtyBytes(fd);
  ::close(fd);
  ::unlink(path.c_str());
  return started && before && after && *before > 0 && *after < *before;
#else
  (void)directory;
  return false;
#endif
}

}  // namespace zep::test
