// SPDX-License-Identifier: MIT
// The one place that starts writeback.
#include "io/writeback.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>

namespace zep {
namespace {

std::atomic<std::int64_t> starts{0};

}  // namespace

WritebackStarter::WritebackStarter(int fd) : fd_(fd) {
  if (fd_ < 0) return;
  const off_t position = ::lseek(fd_, 0, SEEK_CUR);
  if (position < 0) {
    fd_ = -1;
    return;
  }
  base_ = position;
}

void WritebackStarter::wrote(std::int64_t bytes) {
  if (fd_ < 0 || bytes - started_ < WINDOW_BYTES) return;
  starts.fetch_add(1, std::memory_order_relaxed);
  // Only the start of the writes, without waiting for them.
  (void)::sync_file_range(fd_, base_ + started_, bytes - started_, SYNC_FILE_RANGE_WRITE);
  started_ = bytes;
}

std::int64_t WritebackStarter::startsSoFar() { return starts.load(std::memory_order_relaxed); }

}  // namespace zep
