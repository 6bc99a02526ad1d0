// Faults to stops.
#include "shared/console/fault_stop.h"

#include <string>

#include "shared/console/break_key.h"
#include "shared/failure/failure.h"

namespace zep {

void stopOnFault(const Result& result) {
  if (result.ok()) return;
  if (result.fault == Fault::IO) stopWithErrno(result.error);
  // zep-up's own word for an input past the 32-bit counts.
  if (result.fault == Fault::INPUT_TOO_LONG) stopWithError("Overflow");
  if (result.fault == Fault::CANCELLED) {
    checkBreak();
    // Raised by someone else than the signal handlers: the break all the same.
    throw RunStop{StopKind::Break, "*Break*", 0};
  }
  stopWithError(std::string(faultMessage(result.fault)));
}

}  // namespace zep
