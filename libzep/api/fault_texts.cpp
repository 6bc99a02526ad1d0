// Each fault's one line.
#include "api/fault_texts.h"

#include "zep/zep.h"

namespace zep {

static_assert(MAX_INPUT_BYTES == 2147483391, "the text of INPUT_TOO_LONG names the limit");

std::string_view faultMessage(Fault fault) {
  switch (fault) {
    case Fault::NONE: return "";
    case Fault::SHORT_HEADER: return SHORT_HEADER_MESSAGE;
    case Fault::SIZE_OUT_OF_RANGE: return NO_BYTES_MESSAGE;
    case Fault::NODE_COUNT: return NODE_COUNT_MESSAGE;
    case Fault::ROOT_RANGE: return ROOT_RANGE_MESSAGE;
    case Fault::CHILD_RANGE: return CHILD_RANGE_MESSAGE;
    case Fault::NOT_ONE_TREE: return NOT_ONE_TREE_MESSAGE;
    case Fault::LEAF_ROOT: return LEAF_ROOT_MESSAGE;
    case Fault::ABSENT_CHILD: return ABSENT_CHILD_MESSAGE;
    case Fault::CUT_OFF: return CUT_OFF_MESSAGE;
    case Fault::INPUT_TOO_LONG: return INPUT_TOO_LONG_MESSAGE;
    case Fault::INPUT_EMPTY: return INPUT_EMPTY_MESSAGE;
    case Fault::TREE_TOO_DEEP: return TREE_TOO_DEEP_MESSAGE;
    case Fault::INPUT_CHANGED: return INPUT_CHANGED_MESSAGE;
    case Fault::IO: return IO_MESSAGE;
    case Fault::CANCELLED: return CANCELLED_MESSAGE;
    case Fault::NO_MEMORY: return NO_MEMORY_MESSAGE;
  }
  return IO_MESSAGE;
}

}  // namespace zep
