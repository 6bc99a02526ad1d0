// The rename command, carried out without a shell.
#include "shared/interpreter/command_interpreter.h"

namespace zep {

void runCommandLine(const std::string& line, Console& console) {
  (void)line;
  console.writeText("Bad command or file name", true);
}

}  // namespace zep
