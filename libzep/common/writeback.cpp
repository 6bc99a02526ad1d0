// SPDX-License-Identifier: MIT
// The one place that starts writeback.
#include "common/writeback.h"

#include "common/platform_file.h"

namespace zep {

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
  // Only the start of the writes, without waiting for them.
  const int refused = platform::startWriteback(fd_, base_ + started_, bytes - started_);
  ++starts_;
  if (firstError_ == 0) firstError_ = refused;
  started_ = bytes;
}

bool WritebackStarter::systemStartsWrites() { return platform::writebackStartable(); }

}  // namespace zep
