// SPDX-License-Identifier: MIT
// The file calls on Windows: the C runtime's descriptors for opening and
// closing, and the HANDLE behind each one for the bytes, so that no byte is
// translated whatever mode the caller opened the descriptor in.
#include "common/platform_file.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>

namespace zep::platform {
namespace {

// The most one ReadFile or WriteFile moves (its count is a DWORD); a
// larger request is a short read or write, which the callers carry on from.
constexpr std::size_t MAX_TRANSFER = 1u << 30;
// How long a wait for a pipe sleeps between two looks at it: Windows has
// no call that waits for an anonymous pipe to fill.
constexpr DWORD PIPE_LOOK_MILLISECONDS = 5;

HANDLE handleOf(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

int errnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return EACCES;
    case ERROR_INVALID_HANDLE: return EBADF;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA: return EPIPE;
    case ERROR_OPERATION_ABORTED: return EINTR;
    default: return EIO;
  }
}

std::int64_t failed(DWORD error) {
  errno = errnoOf(error);
  return -1;
}

// A read's end: the other end of a pipe closed, or past the end of a file.
bool endOfData(DWORD error) { return error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF; }

DWORD transferSize(std::size_t size) { return static_cast<DWORD>(std::min(size, MAX_TRANSFER)); }

}  // namespace

int openFile(const char* path, int flags, mode_t mode) {
  return ::_open(path, flags | _O_BINARY | _O_NOINHERIT, static_cast<int>(mode & (_S_IREAD | _S_IWRITE)));
}

int closeFile(int fd) { return ::_close(fd); }

std::int64_t readSome(int fd, void* buffer, std::size_t size) {
  const HANDLE handle = handleOf(fd);
  if (handle == INVALID_HANDLE_VALUE) return failed(ERROR_INVALID_HANDLE);
  DWORD got = 0;
  if (!::ReadFile(handle, buffer, transferSize(size), &got, nullptr)) {
    const DWORD error = ::GetLastError();
    return endOfData(error) ? 0 : failed(error);
  }
  return got;
}

std::int64_t writeSome(int fd, const void* data, std::size_t size) {
  const HANDLE handle = handleOf(fd);
  if (handle == INVALID_HANDLE_VALUE) return failed(ERROR_INVALID_HANDLE);
  DWORD put = 0;
  if (!::WriteFile(handle, data, transferSize(size), &put, nullptr)) return failed(::GetLastError());
  return put;
}

std::int64_t writeGathered(int fd, const BytePiece* pieces, std::size_t count, std::size_t skip) {
  // Windows gathers only page-aligned buffers of unbuffered files: the
  // pieces go one call each, as far as the first short one.
  std::int64_t written = 0;
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t left = k == 0 ? skip : 0;
    if (pieces[k].size <= left) continue;
    const std::size_t size = pieces[k].size - left;
    const std::int64_t put = writeSome(fd, pieces[k].data + left, size);
    if (put < 0) return written > 0 ? written : put;
    written += put;
    if (static_cast<std::size_t>(put) < size) break;
  }
  return written;
}

std::int64_t readAt(int fd, void* buffer, std::size_t size, std::int64_t offset) {
  const HANDLE handle = handleOf(fd);
  if (handle == INVALID_HANDLE_VALUE) return failed(ERROR_INVALID_HANDLE);
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFu);
  at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
  DWORD got = 0;
  if (!::ReadFile(handle, buffer, transferSize(size), &got, &at)) {
    const DWORD error = ::GetLastError();
    return endOfData(error) ? 0 : failed(error);
  }
  return got;
}

int waitReadable(int fd, int milliseconds) {
  const HANDLE handle = handleOf(fd);
  if (handle == INVALID_HANDLE_VALUE) return static_cast<int>(failed(ERROR_INVALID_HANDLE));
  // A file, a device or a console: its read does not wait on another
  // program, or cannot be looked at beforehand.
  if (::GetFileType(handle) != FILE_TYPE_PIPE) return 1;
  const ULONGLONG until = ::GetTickCount64() + static_cast<ULONGLONG>(std::max(milliseconds, 0));
  for (;;) {
    DWORD waiting = 0;
    // A pipe whose writer has gone is readable: its read finds the end.
    if (!::PeekNamedPipe(handle, nullptr, 0, nullptr, &waiting, nullptr) || waiting > 0) return 1;
    if (::GetTickCount64() >= until) return 0;
    ::Sleep(PIPE_LOOK_MILLISECONDS);
  }
}

std::int64_t position(int fd) {
  const HANDLE handle = handleOf(fd);
  if (handle == INVALID_HANDLE_VALUE) return failed(ERROR_INVALID_HANDLE);
  if (::GetFileType(handle) != FILE_TYPE_DISK) {
    errno = ESPIPE;
    return -1;
  }
  LARGE_INTEGER at{};
  LARGE_INTEGER none{};
  if (!::SetFilePointerEx(handle, none, &at, FILE_CURRENT)) return failed(::GetLastError());
  return at.QuadPart;
}

int rewind(int fd) {
  const HANDLE handle = handleOf(fd);
  if (handle == INVALID_HANDLE_VALUE) return static_cast<int>(failed(ERROR_INVALID_HANDLE));
  if (::GetFileType(handle) != FILE_TYPE_DISK) {
    errno = ESPIPE;
    return -1;
  }
  LARGE_INTEGER start{};
  if (!::SetFilePointerEx(handle, start, nullptr, FILE_BEGIN)) return static_cast<int>(failed(::GetLastError()));
  return 0;
}

int regularFileLength(int fd, bool& regular, std::int64_t& length) {
  const HANDLE handle = handleOf(fd);
  if (handle == INVALID_HANDLE_VALUE) return static_cast<int>(failed(ERROR_INVALID_HANDLE));
  regular = ::GetFileType(handle) == FILE_TYPE_DISK;
  length = 0;
  if (!regular) return 0;
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(handle, &size)) return static_cast<int>(failed(::GetLastError()));
  length = size.QuadPart;
  return 0;
}

// The C runtime opens no directory.
bool isDirectory(int) { return false; }

// FlushFileBuffers, the only call there is, waits for the writes.
bool writebackStartable() { return false; }

int startWriteback(int, std::int64_t, std::int64_t) { return 0; }

}  // namespace zep::platform
