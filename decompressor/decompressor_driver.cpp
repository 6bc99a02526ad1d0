// zep-down's start-up and usage screen (the restore comes with the tree reader).
#include "decompressor/decompressor_driver.h"

#include "shared/console/failure.h"

namespace zep {

int runDecompressor(Console& console, const std::string& commandTail) {
  (void)commandTail;
  console.showCursor();
  console.setColor(1, 7);
  console.clearScreen();
  stopWithError("Path/File access error");
}

}  // namespace zep
