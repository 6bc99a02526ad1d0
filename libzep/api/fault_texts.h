// SPDX-License-Identifier: MIT
// The one-line texts of the faults (zep_fault_message in zep.h): with these
// zep-down refuses a file it cannot restore, naming what is wrong in the
// user's terms, and zep-up an input it cannot compress.
#pragma once

namespace zep {

inline constexpr const char* SHORT_HEADER_MESSAGE = "Not a valid archive: it is shorter than its header";
inline constexpr const char* NO_BYTES_MESSAGE = "Not a valid archive: it announces no bytes to restore";
inline constexpr const char* NODE_COUNT_MESSAGE = "Not a valid archive: its count of tree records is out of range";
inline constexpr const char* ROOT_RANGE_MESSAGE = "Not a valid archive: its root record is out of range";
inline constexpr const char* CHILD_RANGE_MESSAGE = "Not a valid archive: a tree record names a record that is not there";
inline constexpr const char* NOT_ONE_TREE_MESSAGE = "Not a valid archive: its tree records do not form one tree";
inline constexpr const char* LEAF_ROOT_MESSAGE = "Not a valid archive: its root record is a leaf";
inline constexpr const char* ABSENT_CHILD_MESSAGE = "Not a valid archive: a code leads to a missing branch";
inline constexpr const char* CUT_OFF_MESSAGE = "Not a valid archive: it ends before its last code";
inline constexpr const char* INPUT_TOO_LONG_MESSAGE = "Too long to compress: more than 2147483391 bytes";
inline constexpr const char* INPUT_EMPTY_MESSAGE = "Nothing to compress: the file is empty";
inline constexpr const char* TREE_TOO_DEEP_MESSAGE = "Code tree deeper than 41 levels: cannot compress this file";
inline constexpr const char* INPUT_CHANGED_MESSAGE = "The file changed while it was being compressed";
// What a failed system call is called when its errno is not looked at.
inline constexpr const char* IO_MESSAGE = "A file could not be read or written";
inline constexpr const char* CANCELLED_MESSAGE = "Stopped";
inline constexpr const char* NO_MEMORY_MESSAGE = "Out of memory";
// The caller's side of a C call.
inline constexpr const char* DST_TOO_SMALL_MESSAGE = "The output buffer is too small";
inline constexpr const char* SIZE_LIMIT_MESSAGE = "The archive restores more bytes than allowed";
inline constexpr const char* ARGUMENT_MESSAGE = "A call was given a null pointer, a struct of the wrong size or was made out of turn";
inline constexpr const char* NOT_REGULAR_FILE_MESSAGE =
    "Not a regular file: compress it from memory or with the two-pass calls";
inline constexpr const char* UNKNOWN_FAULT_MESSAGE = "Unknown fault";

}  // namespace zep
