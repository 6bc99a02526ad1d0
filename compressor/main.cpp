// zep-up: compresses the file its command tail names.
#include <string>

#include "compressor/compressor_driver.h"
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
  return zep::runGuarded(console, [&](zep::Console& c) { return zep::runCompressor(c, tail); });
}
