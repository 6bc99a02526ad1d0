// SPDX-License-Identifier: MIT
// Buffering inputs; their opening and removal are the system's
// (input_file_posix.cpp, input_file_windows.cpp).
#include "zep/input_file.h"

#include <unistd.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "shared/files/new_file.h"
#include "shared/signals/stop_signals.h"
#include "zep/zep.h"

namespace zep::cli {
namespace {

constexpr std::size_t COPY_BYTES = 1 << 20;

int copyAll(int from, int to) {
  std::vector<char> buffer(COPY_BYTES);
  std::int64_t copied = 0;
  for (;;) {
    if (cancelFlag().load()) return EINTR;
    const ssize_t got = ::read(from, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) return 0;
    copied += got;
    // Past the limit nothing is gained by reading on: the input cannot be
    // compressed, and the copy would only fill the disk.
    if (copied > ZEP_MAX_INPUT_BYTES) return EFBIG;
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(to, buffer.data() + done, static_cast<std::size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return put < 0 ? errno : ENOSPC;
      done += put;
    }
  }
}

}  // namespace

Opening otherLinksChecked(const std::string& path, const Options& options, Messages& messages,
                          const InputFile& input) {
  if (!keepsInputs(options) && !options.force && input.status.st_nlink > 1) {
    messages.warning(path, "has " + std::to_string(input.status.st_nlink - 1) + " other link" +
                               (input.status.st_nlink > 2 ? "s" : "") + " -- unchanged");
    return Opening::WARNING;
  }
  return Opening::OPENED;
}

int bufferedInput(const std::string& directory, InputFile& input) {
  const bool regular = S_ISREG(input.status.st_mode) && input.status.st_size > 0;
  if (regular && (!input.standardInput || ::lseek(input.fd, 0, SEEK_CUR) == 0)) return 0;
  const int fd = createUnnamedFile(directory);
  if (fd < 0) return errno;
  Descriptor copy(fd);
  if (const int error = copyAll(input.fd, fd)) return error;
  struct stat copied {};
  if (::fstat(fd, &copied) != 0) return errno;
  // A named input keeps its own status: the output takes its mode and
  // times, and its name is checked against it before it is removed.
  if (input.standardInput) {
    input.status = copied;
  } else {
    input.status.st_size = copied.st_size;
  }
  input.file = std::move(copy);
  input.fd = input.file.get();
  input.spooled = true;
  return 0;
}

}  // namespace zep::cli
