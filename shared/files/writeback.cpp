// The one place that starts writeback.
#include "shared/files/writeback.h"

#include <fcntl.h>

namespace zep {

void WritebackStarter::wrote(std::int64_t bytes) {
  if (fd_ < 0 || bytes - started_ < WINDOW_BYTES) return;
  // Only the start of the writes, without waiting for them.
  (void)::sync_file_range(fd_, started_, bytes - started_, SYNC_FILE_RANGE_WRITE);
  started_ = bytes;
}

}  // namespace zep
