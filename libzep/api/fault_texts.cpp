// SPDX-License-Identifier: MIT
// Each fault's one line, for the stages' Faults and the C calls' codes.
#include "api/fault_texts.h"

#include "common/results.h"

namespace zep {

// INPUT_TOO_LONG_MESSAGE spells this limit out in digits, so changing the constant alone stops the
// build until the text is changed with it.
static_assert(MAX_INPUT_BYTES == 2147483391, "the text of INPUT_TOO_LONG names the limit");

// The cast works only while Fault's values equal the ZEP_FAULT_ codes. The view covers a string
// literal, so it stays valid for the whole run.
std::string_view faultMessage(Fault fault) { return zep_fault_message(static_cast<int>(fault)); }

}  // namespace zep

// Returns a string literal for each int, never null, which the string_view made in faultMessage
// needs. The caller must not free it.
extern "C" const char* zep_fault_message(int fault) {
  using namespace zep;
  switch (fault) {
    case ZEP_OK: return "";
    case ZEP_FAULT_SHORT_HEADER: return SHORT_HEADER_MESSAGE;
    case ZEP_FAULT_SIZE_OUT_OF_RANGE: return NO_BYTES_MESSAGE;
    case ZEP_FAULT_NODE_COUNT: return NODE_COUNT_MESSAGE;
    case ZEP_FAULT_ROOT_RANGE: return ROOT_RANGE_MESSAGE;
    case ZEP_FAULT_CHILD_RANGE: return CHILD_RANGE_MESSAGE;
    case ZEP_FAULT_NOT_ONE_TREE: return NOT_ONE_TREE_MESSAGE;
    case ZEP_FAULT_LEAF_ROOT: return LEAF_ROOT_MESSAGE;
    case ZEP_FAULT_ABSENT_CHILD: return ABSENT_CHILD_MESSAGE;
    case ZEP_FAULT_CUT_OFF: return CUT_OFF_MESSAGE;
    case ZEP_FAULT_INPUT_TOO_LONG: return INPUT_TOO_LONG_MESSAGE;
    case ZEP_FAULT_INPUT_EMPTY: return INPUT_EMPTY_MESSAGE;
    case ZEP_FAULT_TREE_TOO_DEEP: return TREE_TOO_DEEP_MESSAGE;
    case ZEP_FAULT_INPUT_CHANGED: return INPUT_CHANGED_MESSAGE;
    case ZEP_FAULT_IO: return IO_MESSAGE;
    case ZEP_FAULT_CANCELLED: return CANCELLED_MESSAGE;
    case ZEP_FAULT_NO_MEMORY: return NO_MEMORY_MESSAGE;
    case ZEP_FAULT_DST_TOO_SMALL: return DST_TOO_SMALL_MESSAGE;
    case ZEP_FAULT_SIZE_LIMIT: return SIZE_LIMIT_MESSAGE;
    case ZEP_FAULT_ARGUMENT: return ARGUMENT_MESSAGE;
    case ZEP_FAULT_NOT_REGULAR_FILE: return NOT_REGULAR_FILE_MESSAGE;
    // The switch is over a plain int, so the compiler does not warn of a code without a case: a
    // new fault gets this text until it is added above.
    default: return UNKNOWN_FAULT_MESSAGE;
  }
}
