// SPDX-License-Identifier: MIT
// The system's file calls, as the library's files use them: one
// implementation per system (platform_file_posix.cpp, _windows.cpp, chosen
// by the build). Descriptors are the C runtime's int descriptors on every
// system, as in the public calls; each call reports a failure as an errno,
// with the meaning it has on a POSIX system, and retries nothing: the
// callers (common/file.cpp) own the loops around them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/file_handle.h"

namespace zep::platform {

// open(2) of the path with the given O_ flags, for a descriptor that
// programs started later do not inherit and whose bytes are never
// translated; -1 with errno set on a failure.
int openFile(const char* path, int flags, mode_t mode);
// 0, or -1 with errno set (EINTR when the descriptor is closed all the same).
int closeFile(int fd);

// What one call moved: a count of bytes, or -1 with errno set. 0 from a
// read is the end of the data.
std::int64_t readSome(int fd, void* buffer, std::size_t size);
std::int64_t writeSome(int fd, const void* data, std::size_t size);
// As many of the pieces, one after the other, as one call of the system
// writes, the first `skip` bytes of the first piece left out.
std::int64_t writeGathered(int fd, const BytePiece* pieces, std::size_t count, std::size_t skip);
// A read at an offset, from any thread. Where the system cannot read at an
// offset apart from the descriptor's position (Windows), the position is
// left at the end of what was read: the callers read a file either at
// offsets or from its position, never both without a rewind in between.
std::int64_t readAt(int fd, void* buffer, std::size_t size, std::int64_t offset);

// Whether bytes (or the end) can be read from the descriptor without
// waiting, after waiting for them up to `milliseconds`: 1 when they can, 0
// when not yet, -1 with errno set (EINTR: a signal came). A console or
// terminal that reads whole lines is readable once a line ends.
int waitReadable(int fd, int milliseconds);

// The descriptor's position, or -1 with errno set (ESPIPE: a pipe).
std::int64_t position(int fd);
// The descriptor's position set to the start; 0 or -1 with errno set.
int rewind(int fd);
// Whether the descriptor is a regular file, and its length when it is; 0,
// or -1 with errno set.
int regularFileLength(int fd, bool& regular, std::int64_t& length);
// Whether the descriptor is a directory (which a read then refuses with the
// errno that says so, rather than one more kind of file that is not regular).
bool isDirectory(int fd);

// Whether the system can start a file's disk writes before its sync; where
// it cannot, the final sync does them all.
bool writebackStartable();
// Asks the system to start the disk writes of that stretch of the file,
// without waiting for them; 0, or the errno of a refusal. A failure of the
// writes themselves shows up at the final sync.
int startWriteback(int fd, std::int64_t offset, std::int64_t length);

}  // namespace zep::platform
