// SPDX-License-Identifier: MIT
// The one place that starts writeback.
#include "common/writeback.h"

#include <atomic>

#include "common/platform_file.h"

namespace zep {
namespace {

std::atomic<std::int64_t> starts{0};

}  // namespace

WritebackStarter::WritebackStarter(int fd) : fd_(fd) {
  // Nothing to start where the system cannot start writes.
  if (fd_ < 0 || !platform::writebackStartable()) {
    fd_ = -1;
    return;
  }
  const std::int64_t position = platform::position(fd_);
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
  platform::startWriteback(fd_, base_ + started_, bytes - started_);
  started_ = bytes;
}

std::int64_t WritebackStarter::startsSoFar() { return starts.load(std::memory_order_relaxed); }

bool WritebackStarter::systemStartsWrites() { return platform::writebackStartable(); }

}  // namespace zep
