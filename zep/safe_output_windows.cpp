// SPDX-License-Identifier: MIT
// What is at the output's name, and the output made there, on Windows. The
// streams of POSIX (FIFOs, character devices) are its reserved device
// names here: NUL and CON (also with an extension, as Windows reads them)
// are written into with -o and -f, and the other devices' names are
// refused; a file or a link at the name is replaceable.
#include <windows.h>
#include <fcntl.h>

#include <array>
#include <cerrno>
#include <string_view>

#include "shared/files/file_identity.h"
#include "shared/files/name_rules.h"
#include "shared/files/windows_calls.h"
#include "zep/safe_output.h"

namespace zep::cli {
namespace {

enum class DeviceName { NONE, WRITABLE, OTHER };

// The name before its first "." and without trailing spaces, as Windows
// takes a device's name.
DeviceName deviceNameOf(const std::string& base) {
  std::string stem = upperCased(base.substr(0, base.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  if (stem == "NUL" || stem == "CON") return DeviceName::WRITABLE;
  constexpr std::array<std::string_view, 2> OTHERS = {"PRN", "AUX"};
  for (const std::string_view other : OTHERS) {
    if (stem == other) return DeviceName::OTHER;
  }
  const bool numberedPort = stem.size() == 4 && (stem.rfind("COM", 0) == 0 || stem.rfind("LPT", 0) == 0) &&
                            stem[3] >= '0' && stem[3] <= '9';
  return numberedPort ? DeviceName::OTHER : DeviceName::NONE;
}

}  // namespace

int SafeOutput::open(const std::string& target, bool streamsAllowed) {
  if (const int error = directory_.openFor(target, base_)) return error;
  switch (deviceNameOf(base_)) {
    case DeviceName::NONE: break;
    case DeviceName::WRITABLE: target_ = streamsAllowed ? Target::STREAM : Target::REFUSED; return 0;
    case DeviceName::OTHER: target_ = Target::REFUSED; return 0;
  }
  const std::wstring entry = windows::entryPath(directory_.fd(), base_);
  if (entry.empty()) return EILSEQ;
  const DWORD attributes = ::GetFileAttributesW(entry.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const int error = windows::lastErrno();
    if (error != ENOENT) return error;
    target_ = Target::ABSENT;
    return 0;
  }
  seen_ = identityOfEntryAt(directory_.fd(), base_);
  throughLink_ = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  // A link is replaced itself, as a file is; a directory never.
  const bool directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  target_ = seen_ && (throughLink_ || !directory) ? Target::REPLACEABLE : Target::REFUSED;
  return 0;
}

int SafeOutput::create() {
  if (target_ != Target::STREAM) return created_.createFor(directory_, base_);
  const std::wstring device = L"\\\\.\\" + windows::widened(upperCased(base_.substr(0, base_.find('.'))));
  HANDLE handle = ::CreateFileW(device.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return windows::lastErrno();
  const int fd = windows::descriptorOf(handle, _O_WRONLY);
  if (fd < 0) return errno;
  stream_.reset(fd);
  return 0;
}

}  // namespace zep::cli
