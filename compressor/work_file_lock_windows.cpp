// SPDX-License-Identifier: MIT
// The work file's lock with LockFileEx, and the look at a taken name with
// CreateFileW on the held directory's entry (shared/files/windows_calls.h).
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdint>

#include "compressor/work_file_lock.h"
#include "shared/files/windows_calls.h"

namespace zep {
namespace {

// The one byte the lock covers: far past the longest archive, so that the
// lock (which Windows enforces on the bytes it covers) never meets a read or
// write of the archive by the run itself or by anyone who may read it.
constexpr std::uint64_t LOCKED_BYTE = 0x7FFF'FFFF'FFFF'FFFEull;

// The entry opened for reading with every kind of sharing granted, so that
// the opening never stands in the way of the run that holds the name, nor of
// a rename or a removal while it is open here; a reparse point is opened
// itself, never followed. The descriptor, or -1 with the errno in `error`
// (EBUSY: someone holds it open without sharing it).
int openSharedForReading(int directoryFd, const std::string& name, int& error) {
  const std::wstring path = windows::entryPath(directoryFd, name);
  if (path.empty()) {
    error = ENOENT;
    return -1;
  }
  const HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    error = windows::lastErrno();
    return -1;
  }
  const int fd = windows::descriptorOf(handle, _O_RDONLY | _O_NOINHERIT);
  error = fd < 0 ? errno : 0;
  return fd;
}

}  // namespace

LockTry tryLockWorkFile(int fd, int& error) {
  const HANDLE handle = static_cast<HANDLE>(windows::handleOf(fd));
  if (handle == nullptr) {
    error = EBADF;
    return LockTry::FAILED;
  }
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(LOCKED_BYTE & 0xFFFF'FFFFu);
  at.OffsetHigh = static_cast<DWORD>(LOCKED_BYTE >> 32);
  if (::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) return LockTry::TAKEN;
  const DWORD failure = ::GetLastError();
  if (failure == ERROR_LOCK_VIOLATION || failure == ERROR_IO_PENDING) return LockTry::HELD;
  error = windows::errnoOf(failure);
  return LockTry::FAILED;
}

int openTakenName(const Directory& directory, const std::string& name, int& error) {
  const int fd = openSharedForReading(directory.fd(), name, error);
  // Held open by someone who shares it with nobody: not a leftover.
  if (fd < 0 && error == EBUSY) error = HELD_OPEN;
  return fd;
}

// Read access is what the creating handle shares, and all its own access is
// shared back. The entry is opened by its path and must be the very file
// created.
int lockingDescriptorFor(const NewFile& created, int& error) {
  const int fd = openSharedForReading(created.directoryFd(), created.name(), error);
  if (fd < 0) return -1;
  if (identityOfDescriptor(fd) != created.identity()) {
    ::_close(fd);
    error = ENOENT;
    return -1;
  }
  error = 0;
  return fd;
}

int duplicateDescriptor(int fd, int& error) {
  const HANDLE handle = static_cast<HANDLE>(windows::handleOf(fd));
  HANDLE copy = nullptr;
  if (handle == nullptr ||
      !::DuplicateHandle(::GetCurrentProcess(), handle, ::GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
    error = handle == nullptr ? EBADF : windows::lastErrno();
    return -1;
  }
  const int copied = windows::descriptorOf(copy, _O_RDWR | _O_NOINHERIT);
  error = copied < 0 ? errno : 0;
  return copied;
}

}  // namespace zep
