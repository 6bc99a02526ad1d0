// Where the programs turn the library's faults into their one failure path:
// each fault ends the run with the message the programs show for it.
#pragma once

#include "zep/zep.h"

namespace zep {

// Nothing for an ok result. An I/O fault stops with the message for its
// errno, a cancel with the stop for the signal that raised it (the break
// key's "*Break*"), every other fault with its faultMessage.
void stopOnFault(const Result& result);

}  // namespace zep
