// SPDX-License-Identifier: MIT
// zep's system calls on Windows: binary standard streams (_setmode), the
// console (GetConsoleMode, GetConsoleScreenBufferInfo), strerror_s, the
// temporary directory (GetTempPathW), reads at an offset, a file's size and
// last write time.
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "shared/files/windows_calls.h"
#include "zep/system_calls.h"

namespace zep::cli {

// Windows' C runtime has no ESTALE: a name that leads elsewhere is, for
// what the job meant by it, no longer there.
const int NAME_NOW_ANOTHER_FILE = ENOENT;

const char* const PROGRAM_SUFFIX = ".exe";

void takeStandardStreamsAsBytes() {
  for (const int fd : {0, 1, 2}) (void)::_setmode(fd, _O_BINARY);
}

bool isTerminal(int fd) {
  HANDLE handle = static_cast<HANDLE>(windows::handleOf(fd));
  DWORD mode = 0;
  return handle != nullptr && ::GetConsoleMode(handle, &mode) != 0;
}

int terminalColumns(int fd) {
  HANDLE handle = static_cast<HANDLE>(windows::handleOf(fd));
  CONSOLE_SCREEN_BUFFER_INFO screen{};
  if (handle == nullptr || !::GetConsoleScreenBufferInfo(handle, &screen)) return 0;
  return screen.srWindow.Right - screen.srWindow.Left + 1;
}

std::string systemErrorText(int error) {
  char buffer[256];
  if (::strerror_s(buffer, sizeof buffer, error) != 0) return "Unknown error " + std::to_string(error);
  return buffer;
}

std::uint32_t newFileMode() { return 0666; }

std::string temporaryDirectory() {
  const char* directory = std::getenv("TMPDIR");
  if (directory != nullptr && *directory != '\0') return directory;
  wchar_t path[MAX_PATH + 1];
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, path);
  if (length == 0 || length > MAX_PATH) return ".";
  return windows::narrowed(std::wstring_view(path, length));
}

long long readAt(int fd, void* buffer, std::size_t size, std::int64_t offset) {
  if (::_lseeki64(fd, offset, SEEK_SET) != offset) return -1;
  return ::_read(fd, buffer, static_cast<unsigned>(size > INT_MAX ? INT_MAX : size));
}

// To the second: Windows' C runtime gives the times no finer.
bool statusChanged(int fd, const struct stat& before) {
  struct stat now {};
  if (::fstat(fd, &now) != 0) return true;
  return now.st_size != before.st_size || now.st_mtime != before.st_mtime;
}

}  // namespace zep::cli
