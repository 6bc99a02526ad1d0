// The one-line messages with which zep-down refuses a file it cannot
// restore. They name what is wrong in the user's terms; the file itself is
// left as it was.
#pragma once

namespace zep {

inline constexpr const char* SHORT_HEADER_MESSAGE = "Not a valid archive: it is shorter than its header";
inline constexpr const char* NO_BYTES_MESSAGE = "Not a valid archive: it announces no bytes to restore";
inline constexpr const char* NODE_COUNT_MESSAGE = "Not a valid archive: its count of tree records is out of range";
inline constexpr const char* ROOT_RANGE_MESSAGE = "Not a valid archive: its root record is out of range";
inline constexpr const char* CHILD_RANGE_MESSAGE = "Not a valid archive: a tree record names a record that is not there";
inline constexpr const char* NOT_ONE_TREE_MESSAGE = "Not a valid archive: its tree records do not form one tree";
inline constexpr const char* LEAF_ROOT_MESSAGE = "Not a valid archive: its root record is a leaf";
inline constexpr const char* ENDLESS_WALK_MESSAGE = "Not a valid archive: a code never reaches a byte value";
inline constexpr const char* ABSENT_CHILD_MESSAGE = "Not a valid archive: a code leads to a missing branch";
inline constexpr const char* CUT_OFF_MESSAGE = "Not a valid archive: it ends before its last code";

}  // namespace zep
