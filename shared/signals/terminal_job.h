// SPDX-License-Identifier: MIT
// Where a run stands with the job control of a terminal it reads or writes:
// in the background, a change of the terminal's modes, a read, and (on a
// terminal set with `stty tostop`) a write stop the run with SIGTTOU or
// SIGTTIN until it is brought to the foreground. Every program asks here
// before such a call, so that none is ever stopped for good.
#pragma once

namespace zep {

// Whether the run's process group is the foreground of the terminal on
// `fd`; true as well for a descriptor that is no terminal, or a terminal
// that is not the run's controlling one: nothing stops the run there.
bool inForegroundOf(int fd);

// Whether a write to `fd` would stop the run now: in the background of a
// terminal set to stop the background's output.
bool writeWouldStop(int fd);

}  // namespace zep
