// zep-down: restores the file an archive holds.
#include <string>

#include "decompressor/decompressor_driver.h"
#include "shared/console/break_key.h"
#include "shared/console/console.h"

int main(int argc, char** argv) {
  zep::installBreakHandlers();
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  zep::Console console;
  return zep::runGuarded(console, [&](zep::Console& c) { return zep::runDecompressor(c, tail); });
}
