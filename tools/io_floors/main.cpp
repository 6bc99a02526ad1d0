// SPDX-License-Identifier: MIT
// The floors of the two programs' input and output on this machine, each one
// run as a command of its own so that bench/run times it as it times the
// tools:
//   zep-io-floors read FILE              FILE read from the page cache by
//                                        READ_THREADS threads with pread, in
//                                        1 MiB pieces (zep-up's counting)
//   zep-io-floors write BYTES NEW        a new file of BYTES bytes: fallocate,
//                                        then write in 1 MiB pieces (zep-up's
//                                        archive)
//   zep-io-floors durable BYTES NEW      the same, with the library's writeback
//                                        (every 4 MiB) and fsync at the end (zep-down's
//                                        restore, which is synced before it
//                                        replaces the archive)
// NEW must not exist. Exit status 0, or 1 with a message on any failure.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/writeback.h"

namespace {

constexpr std::size_t PIECE = 1 << 20;
constexpr int READ_THREADS = 4;

int fail(const char* what) {
  std::fprintf(stderr, "zep-io-floors: %s: %s\n", what, std::strerror(errno));
  return 1;
}

int readInParallel(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(path);
  struct stat status {};
  if (::fstat(fd, &status) != 0) return fail(path);
  const std::int64_t pieces = (status.st_size + static_cast<std::int64_t>(PIECE) - 1) / static_cast<std::int64_t>(PIECE);
  std::atomic<std::int64_t> next{0};
  std::atomic<bool> failed{false};
  std::vector<std::thread> readers;
  for (int t = 0; t < READ_THREADS; ++t) {
    readers.emplace_back([&] {
      std::vector<char> buffer(PIECE);
      for (std::int64_t piece = next++; piece < pieces; piece = next++) {
        if (::pread(fd, buffer.data(), PIECE, piece * static_cast<std::int64_t>(PIECE)) < 0) failed = true;
      }
    });
  }
  for (std::thread& reader : readers) reader.join();
  if (failed) return fail(path);
  return ::close(fd) == 0 ? 0 : fail(path);
}

int writeNew(std::int64_t bytes, const char* path, bool durable) {
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return fail(path);
  if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, bytes) != 0 && errno != EOPNOTSUPP) return fail("fallocate");
  const std::vector<char> buffer(PIECE, 'z');
  // The library's own writeback, so that the floor starts the disk writes
  // exactly as zep-down's output does.
  zep::WritebackStarter writeback(durable ? fd : -1);
  for (std::int64_t done = 0; done < bytes;) {
    const auto size = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(PIECE), bytes - done));
    const ssize_t put = ::write(fd, buffer.data(), size);
    if (put <= 0) return fail(path);
    done += put;
    writeback.wrote(done);
  }
  if (durable && ::fsync(fd) != 0) return fail("fsync");
  return ::close(fd) == 0 ? 0 : fail(path);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "read" && argc == 3) return readInParallel(argv[2]);
  if ((mode == "write" || mode == "durable") && argc == 4) {
    char* end = nullptr;
    const long long bytes = std::strtoll(argv[2], &end, 10);
    if (*end != '\0' || bytes < 0) return fail("BYTES");
    return writeNew(bytes, argv[3], mode == "durable");
  }
  std::fprintf(stderr, "usage: zep-io-floors read FILE | write BYTES NEW | durable BYTES NEW\n");
  return 2;
}
