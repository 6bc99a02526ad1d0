// The break key and termination signals. The handlers only record which
// signal came and raise the cancel flag the library's passes read; the flow
// looks at the record between steps, and turns it (or a pass's CANCELLED)
// into a RunStop there.
#pragma once

#include <atomic>

namespace zep {

// SIGINT is the break key; SIGTERM and SIGHUP end the run the same way
// without the screen text. SIGXFSZ is ignored so that a file size limit
// shows up as a failed write ("Disk full") rather than killing the program.
void installBreakHandlers();
bool breakPending();
// Raised by the handlers, lowered by clearBreak: the runs' cancel flag.
const std::atomic<bool>* breakFlag();
// Throws the RunStop for a pending signal; does nothing otherwise.
void checkBreak();
// Forgets a pending break (used after the run has already been stopped).
void clearBreak();

}  // namespace zep
