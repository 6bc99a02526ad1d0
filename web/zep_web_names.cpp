// SPDX-License-Identifier: MIT
// The page's names from the programs' own rules: zep-up's archive name for
// the name of a file chosen in the browser.
#include <emscripten/emscripten.h>

#include <string>

#include "shared/files/name_rules.h"

// zep-up's name, as its driver forms it: the typed name upper-cased, cut at
// the first "." of the file's own name, then ".zep". Valid until the next
// call; one run at a time per worker.
extern "C" EMSCRIPTEN_KEEPALIVE const char* zep_web_archive_name(const char* inputName) {
  static std::string name;
  name = zep::renamedArchiveName(zep::upperCased(inputName));
  return name.c_str();
}
