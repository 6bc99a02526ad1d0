// SPDX-License-Identifier: MIT
// The file calls on Windows: the C runtime's descriptors for opening and
// closing, and the HANDLE behind each one for the bytes, so that no byte is
// translated whatever mode the caller opened the descriptor in. Names come
// in UTF-8, as on every other system, and are opened as UTF-16.
#include "common/platform_file.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace zep::platform {
namespace {

// The most one ReadFile or WriteFile moves (its count is a DWORD); a
// larger request is a short read or write, which the callers carry on from.
constexpr std::size_t MAX_TRANSFER = 1u << 30;
// How long a wait for a pipe or a console sleeps between two looks at it.
constexpr DWORD LOOK_MILLISECONDS = 5;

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

// The longest path Windows takes without the \\?\ prefix, its final NUL
// left out; a directory's must leave room for an 8.3 name besides
// (CreateDirectoryW), so that shorter limit is the one kept.
constexpr std::size_t PLAIN_PATH_LIMIT = MAX_PATH - 12;
static_assert(PLAIN_PATH_LIMIT < MAX_PATH);

// Whether the path already names the system's own namespace (\\?\ or
// \\.\), where nothing is rewritten.
bool namesDeviceSpace(const std::wstring& path) {
  return path.size() >= 4 && (path[0] == L'\\' || path[0] == L'/') && (path[1] == L'\\' || path[1] == L'/') &&
         (path[2] == L'?' || path[2] == L'.') && (path[3] == L'\\' || path[3] == L'/');
}

// The long form of a path past the plain limit, with the prefix that lifts
// the limit (\\?\ before a drive, \\?\UNC\ before a share). That prefix
// turns off Windows' rewriting of the path, so it is made whole first
// (GetFullPathNameW: the current directory before a relative one, "." and
// ".." taken out, every / a \). False with errno set.
bool longForm(const std::wstring& path, std::wstring& whole) {
  const DWORD needed = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) {
    failed(::GetLastError());
    return false;
  }
  whole.assign(needed, L'\0');
  const DWORD written = ::GetFullPathNameW(path.c_str(), needed, whole.data(), nullptr);
  if (written == 0 || written >= needed) {
    failed(::GetLastError());
    return false;
  }
  whole.resize(written);
  if (whole.size() >= 2 && whole[0] == L'\\' && whole[1] == L'\\') {
    whole.replace(0, 2, L"\\\\?\\UNC\\");
  } else {
    whole.insert(0, L"\\\\?\\");
  }
  return true;
}

// _wopen of a UTF-8 path; -1 with errno set, EILSEQ where it is not UTF-8.
// A path within the plain limit, the usual one, is converted on the stack:
// opening a file takes no memory.
int openUtf8(const char* path, int flags, int mode) {
  const std::size_t bytes = std::strlen(path);
  if (bytes > static_cast<std::size_t>(INT_MAX)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  const int length = static_cast<int>(bytes);
  const int units = length == 0 ? 0 : ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, length, nullptr, 0);
  if (length > 0 && units <= 0) {
    errno = EILSEQ;
    return -1;
  }
  if (static_cast<std::size_t>(units) <= PLAIN_PATH_LIMIT) {
    wchar_t plain[PLAIN_PATH_LIMIT + 1];
    if (units > 0) ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, length, plain, units);
    plain[units] = L'\0';
    return ::_wopen(plain, flags, mode);
  }
  try {
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, length, wide.data(), units);
    if (namesDeviceSpace(wide)) return ::_wopen(wide.c_str(), flags, mode);
    std::wstring whole;
    if (!longForm(wide, whole)) return -1;
    return ::_wopen(whole.c_str(), flags, mode);
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    return -1;
  }
}

// Windows has no call that waits for an anonymous pipe to fill: it is
// looked at every few milliseconds until `until` (GetTickCount64's clock).
int pipeReadable(HANDLE pipe, ULONGLONG until) {
  for (;;) {
    DWORD waiting = 0;
    // A pipe whose writer has gone is readable: its read finds the end.
    if (!::PeekNamedPipe(pipe, nullptr, 0, nullptr, &waiting, nullptr) || waiting > 0) return 1;
    if (::GetTickCount64() >= until) return 0;
    ::Sleep(LOOK_MILLISECONDS);
  }
}

// Whether the console's waiting input events end a read: with line input
// (the console's usual mode) only a pressed Enter does, since the read
// waits for the whole line; without it, any key that types a character.
// Events that end none (a key let go, the mouse, focus) stay where they
// are: they are the console's to drop when it is read.
bool inputEndsARead(HANDLE console, DWORD mode) {
  DWORD count = 0;
  if (!::GetNumberOfConsoleInputEvents(console, &count)) return true;
  if (count == 0) return false;
  // Without room to look, the read is left to wait as it would.
  const std::unique_ptr<INPUT_RECORD[]> events(new (std::nothrow) INPUT_RECORD[count]);
  DWORD seen = 0;
  if (!events || !::PeekConsoleInputW(console, events.get(), count, &seen)) return true;
  const bool wholeLines = (mode & ENABLE_LINE_INPUT) != 0;
  for (DWORD k = 0; k < seen; ++k) {
    if (events[k].EventType != KEY_EVENT || !events[k].Event.KeyEvent.bKeyDown) continue;
    const KEY_EVENT_RECORD& key = events[k].Event.KeyEvent;
    if (wholeLines ? key.wVirtualKeyCode == VK_RETURN || key.uChar.UnicodeChar == L'\r' : key.uChar.UnicodeChar != 0) {
      return true;
    }
  }
  return false;
}

// A console's handle is signalled while any input event waits, which is not
// yet something to read: the wait goes on, a look every few milliseconds,
// while the events that wait end no read.
int consoleReadable(HANDLE console, DWORD mode, ULONGLONG until) {
  for (;;) {
    const ULONGLONG now = ::GetTickCount64();
    const DWORD left = now >= until ? 0 : static_cast<DWORD>(std::min<ULONGLONG>(until - now, INFINITE - 1));
    const DWORD woken = ::WaitForSingleObject(console, left);
    if (woken == WAIT_TIMEOUT) return 0;
    if (woken != WAIT_OBJECT_0 || inputEndsARead(console, mode)) return 1;
    if (::GetTickCount64() >= until) return 0;
    ::Sleep(LOOK_MILLISECONDS);
  }
}

}  // namespace

int openFile(const char* path, int flags, mode_t mode) {
  return openUtf8(path, flags | _O_BINARY | _O_NOINHERIT, static_cast<int>(mode & (_S_IREAD | _S_IWRITE)));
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
  const ULONGLONG until = ::GetTickCount64() + static_cast<ULONGLONG>(std::max(milliseconds, 0));
  switch (::GetFileType(handle)) {
    case FILE_TYPE_PIPE: return pipeReadable(handle, until);
    case FILE_TYPE_CHAR: {
      DWORD mode = 0;
      // A character device that is no console (NUL, a port) does not wait.
      if (::GetConsoleMode(handle, &mode)) return consoleReadable(handle, mode, until);
      return 1;
    }
    // A file or a disk: its read does not wait on another program.
    default: return 1;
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
