// SPDX-License-Identifier: MIT
// What zep asks of the system beyond its files' opening and placing
// (input_file_*.cpp, safe_output_*.cpp): the standard streams and the
// terminal, reads at an offset, a file's change, the words for an errno.
// POSIX in system_calls_posix.cpp, Windows in system_calls_windows.cpp.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace zep::cli {

// The errno a step returns when a name now leads to another file than the
// one the job opened or made (ESTALE where the system has it).
extern const int NAME_NOW_ANOTHER_FILE;

// What ends a program's file name: "" on POSIX, ".exe" on Windows, whose
// names ignore case ("UNZEP.EXE" is unzep there).
extern const char* const PROGRAM_SUFFIX;

// Before anything is read or written: the standard streams carry bytes
// (Windows' C runtime would otherwise translate line ends and stop at ^Z).
void takeStandardStreamsAsBytes();

// Whether `fd` is a terminal (a console on Windows; not the NUL device).
bool isTerminal(int fd);
// The terminal's width in columns; 0 when it cannot be told.
int terminalColumns(int fd);

// The system's words for an errno; safe on every thread.
std::string systemErrorText(int error);

// The mode bits an output without an input file gets: 0666 less the umask.
std::uint32_t newFileMode();

// Where a private copy of an input is made: TMPDIR, or the system's place.
std::string temporaryDirectory();

// Up to `size` bytes from `offset` of the file open at `fd`; the count, 0 at
// its end, or -1 with errno set. The file's own position may move on
// Windows, where no call reads at an offset without moving it.
long long readAt(int fd, void* buffer, std::size_t size, std::int64_t offset);

// Whether the file open at `fd` has another size, or other modification or
// change times, than `before` (its status at the opening).
bool statusChanged(int fd, const struct stat& before);

}  // namespace zep::cli
