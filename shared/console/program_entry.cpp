// SPDX-License-Identifier: MIT
// The shared start of both programs.
#include "shared/console/program_entry.h"

#include <memory>

#include "shared/arguments/program_arguments.h"
#include "shared/signals/standard_descriptors.h"
#include "shared/signals/stop_signals.h"
#include "shared/stop/run_stop.h"

namespace zep {

std::string commandTailFrom(int argc, char** argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  return tail;
}

int runProgram(int argc, char** argv, ProgramRun run) {
  // Nowhere to say so: without its standard descriptors the run does nothing.
  if (!reserveStandardDescriptors()) return EXIT_FAILED;
  installStopHandlers(BrokenPipe::FAILS_WRITE);
  ProgramArguments arguments(argc, argv);
  const std::string tail = commandTailFrom(arguments.count(), arguments.values());
  // The screen model and its terminal's frame memory are kilobytes: on the
  // heap, like every table of the run, so that a small stack limit holds.
  const auto console = std::make_unique<Console>();
  return runGuarded(*console, [&](Console& c) { return run(c, tail); });
}

}  // namespace zep
