// SPDX-License-Identifier: MIT
// The standard descriptors a program starts with. One that the caller left
// closed (`zep -c >&-`) would otherwise be the number the next open gets: a
// spool file, an output or an archive that the messages or the screen are
// then written into.
#pragma once

namespace zep {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, in the
// direction the stream is never used in (standard input for writing only,
// standard output and error for reading only): a read or write through it
// fails with EBADF, as it did on the closed descriptor, and no file of the
// run ever takes its number. False when that cannot be done: the run must
// not go on.
[[nodiscard]] bool reserveStandardDescriptors();

}  // namespace zep
