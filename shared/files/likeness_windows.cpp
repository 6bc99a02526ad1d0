// SPDX-License-Identifier: MIT
// A likeness on Windows: the read-only attribute and the times, read with
// GetFileInformationByHandle and given with SetFileInformationByHandle
// (FileBasicInfo) after the last write.
#include <windows.h>

#include <cerrno>

#include "shared/files/likeness.h"
#include "shared/files/windows_calls.h"

namespace zep {
namespace {

constexpr std::uint32_t OWNER_WRITE = 0200;
// FILETIME counts 100 ns ticks from 1601; a timespec seconds from 1970.
constexpr long long TICKS_PER_SECOND = 10'000'000;
// TICKS_PER_SECOND * 100 is exactly one second in nanoseconds, so the remainder of a division by
// TICKS_PER_SECOND always fits tv_nsec.
constexpr long long NANOSECONDS_PER_TICK = 100;
// 369 years with 89 leap days are 134,774 days, times 86,400 seconds.
constexpr long long SECONDS_FROM_1601_TO_1970 = 11'644'473'600;
static_assert(TICKS_PER_SECOND * NANOSECONDS_PER_TICK == 1'000'000'000, "a tick is 100 ns");

// Divides before moving the epoch, so that a time before 1970 still gets a tv_nsec that is not
// negative. For example, 116,444,736,000,000,015 ticks become second 0 and 15 * 100 = 1,500 ns.
timespec timeOf(const FILETIME& time) {
  const long long ticks =
      static_cast<long long>((static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
  timespec converted{};
  converted.tv_sec = static_cast<time_t>(ticks / TICKS_PER_SECOND - SECONDS_FROM_1601_TO_1970);
  converted.tv_nsec = static_cast<long>(ticks % TICKS_PER_SECOND * NANOSECONDS_PER_TICK);
  return converted;
}

// The inverse of timeOf, cut down to whole ticks: 1,550 ns become 15 ticks and would read back as
// 1,500 ns.
LARGE_INTEGER ticksOf(const timespec& time) {
  LARGE_INTEGER ticks{};
  ticks.QuadPart = (static_cast<long long>(time.tv_sec) + SECONDS_FROM_1601_TO_1970) * TICKS_PER_SECOND +
                   time.tv_nsec / NANOSECONDS_PER_TICK;
  return ticks;
}

}  // namespace

Likeness likenessOf(int fd, const struct stat& status, bool withTimes) {
  Likeness likeness;
  HANDLE handle = static_cast<HANDLE>(windows::handleOf(fd));
  BY_HANDLE_FILE_INFORMATION information{};
  if (handle != nullptr && ::GetFileInformationByHandle(handle, &information)) {
    const bool readOnly = (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    // Owner, group and ACL stay empty here, and of these bits applyLikeness looks at the owner's
    // write bit alone.
    likeness.permissions = readOnly ? 0400 : 0600;
    if (withTimes) {
      likeness.accessed = timeOf(information.ftLastAccessTime);
      likeness.modified = timeOf(information.ftLastWriteTime);
    }
    return likeness;
  }
  // No file to ask (standard input copied aside): what the C runtime's
  // status says, to the second.
  likeness.permissions = (status.st_mode & S_IWRITE) != 0 ? 0600 : 0400;
  if (withTimes) {
    likeness.accessed = timespec{status.st_atime, 0};
    likeness.modified = timespec{status.st_mtime, 0};
  }
  return likeness;
}

int applyLikeness(int fd, const Likeness& likeness) {
  HANDLE handle = static_cast<HANDLE>(windows::handleOf(fd));
  if (handle == nullptr) return EBADF;
  FILE_BASIC_INFO basic{};
  if (!::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) return windows::lastErrno();
  // Zero leaves a time as it is.
  basic.CreationTime.QuadPart = 0;
  basic.ChangeTime.QuadPart = 0;
  // Both times hang on `modified`: without it both stay zero, and an access time given alone is
  // not applied.
  basic.LastWriteTime.QuadPart = likeness.modified ? ticksOf(*likeness.modified).QuadPart : 0;
  basic.LastAccessTime.QuadPart =
      likeness.modified ? ticksOf(likeness.accessed.value_or(*likeness.modified)).QuadPart : 0;
  // The file's other attributes, such as hidden, are written back as they were read. NORMAL is
  // valid only by itself, so it is taken out before READONLY may be added.
  const DWORD others = basic.FileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_NORMAL);
  basic.FileAttributes = (likeness.permissions & OWNER_WRITE) != 0 ? others : others | FILE_ATTRIBUTE_READONLY;
  // Zero would tell the system to leave the attributes alone. A file whose sole attribute is
  // READONLY, given 0600, comes to zero here and would stay read-only without this line.
  if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  if (!::SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic)) return windows::lastErrno();
  return 0;
}

}  // namespace zep
