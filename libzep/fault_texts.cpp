// The faults as values: what the passes' stop messages mean, and each
// fault's one line for the user. The archive faults keep the words zep-down
// shows for them.
#include <array>
#include <cerrno>
#include <string_view>

#include "libzep/run_context.h"

namespace zep {
namespace {

struct StopText {
  std::string_view message;
  Fault fault;
};

// Every message with which the passes stop a run over a file that is no
// valid archive or an input that cannot be compressed.
constexpr std::array<StopText, 14> STOP_TEXTS = {{
    {SHORT_HEADER_MESSAGE, Fault::SHORT_HEADER},
    {NO_BYTES_MESSAGE, Fault::SIZE_OUT_OF_RANGE},
    {NODE_COUNT_MESSAGE, Fault::NODE_COUNT},
    {ROOT_RANGE_MESSAGE, Fault::ROOT_RANGE},
    {CHILD_RANGE_MESSAGE, Fault::CHILD_RANGE},
    {NOT_ONE_TREE_MESSAGE, Fault::NOT_ONE_TREE},
    // A walk that never ends runs round a cycle of records, which the tree
    // check refuses first; should one get past it, it is the same fault.
    {ENDLESS_WALK_MESSAGE, Fault::NOT_ONE_TREE},
    {LEAF_ROOT_MESSAGE, Fault::LEAF_ROOT},
    {ABSENT_CHILD_MESSAGE, Fault::ABSENT_CHILD},
    {CUT_OFF_MESSAGE, Fault::CUT_OFF},
    // The input's length, and the sums of the tree's weights that it bounds.
    {"Overflow", Fault::INPUT_TOO_LONG},
    {"Code tree deeper than 41 levels: cannot compress this file", Fault::TREE_TOO_DEEP},
    {"The file changed while it was being compressed", Fault::INPUT_CHANGED},
    {"Out of memory", Fault::IO},
}};

// One errno for each message of messageForErrno, for a failure whose own
// errno was not seen (a pass's own read of the input).
constexpr std::array<int, 11> ERRNO_CANDIDATES = {ENOENT, ENOTDIR, EACCES, ENOSPC, EINVAL, EMFILE,
                                                  EIO,    EAGAIN,  ENOMEM, EBADF,  EFAULT};

static_assert(MAX_INPUT_BYTES == 2147483391, "the message of INPUT_TOO_LONG names the limit");

}  // namespace

Result resultOfStop(const RunStop& stop, int recordedErrno) {
  if (stop.kind != StopKind::Error) return Result{Fault::CANCELLED, 0};
  for (const StopText& text : STOP_TEXTS) {
    if (stop.message == text.message) return Result{text.fault, text.fault == Fault::IO ? ENOMEM : 0};
  }
  if (recordedErrno != 0 && messageForErrno(recordedErrno) == stop.message) return Result{Fault::IO, recordedErrno};
  for (const int error : ERRNO_CANDIDATES) {
    if (messageForErrno(error) == stop.message) return Result{Fault::IO, error};
  }
  // What remains ("Subscript out of range", "Illegal function call") is a
  // table index the checks should have made impossible.
  return Result{Fault::IO, EIO};
}

std::string_view faultMessage(Fault fault) {
  switch (fault) {
    case Fault::NONE: return "No fault";
    case Fault::SHORT_HEADER: return SHORT_HEADER_MESSAGE;
    case Fault::SIZE_OUT_OF_RANGE: return NO_BYTES_MESSAGE;
    case Fault::NODE_COUNT: return NODE_COUNT_MESSAGE;
    case Fault::ROOT_RANGE: return ROOT_RANGE_MESSAGE;
    case Fault::CHILD_RANGE: return CHILD_RANGE_MESSAGE;
    case Fault::NOT_ONE_TREE: return NOT_ONE_TREE_MESSAGE;
    case Fault::LEAF_ROOT: return LEAF_ROOT_MESSAGE;
    case Fault::ABSENT_CHILD: return ABSENT_CHILD_MESSAGE;
    case Fault::CUT_OFF: return CUT_OFF_MESSAGE;
    case Fault::INPUT_TOO_LONG: return "Too long to compress: more than 2147483391 bytes";
    case Fault::INPUT_EMPTY: return "Nothing to compress: the file is empty";
    case Fault::TREE_TOO_DEEP: return "Code tree deeper than 41 levels: cannot compress this file";
    case Fault::INPUT_CHANGED: return "The file changed while it was being compressed";
    case Fault::IO: return "Input/output failure";
    case Fault::CANCELLED: return "Stopped";
  }
  return "Unknown fault";
}

}  // namespace zep
