// SPDX-License-Identifier: MIT
// Writes the table of damaged archives (tests/support/damaged_archives) as
// JSON for the Python tests, so that the module is held to the same list of
// damage, and the same fault for each, as the library and the programs.
#include <cstdio>
#include <string>

#include "tests/support/damaged_archives.h"

namespace {

std::string jsonString(const char* text) {
  std::string quoted = "\"";
  for (const char* c = text; *c != '\0'; ++c) {
    const auto byte = static_cast<unsigned char>(*c);
    if (byte == '"' || byte == '\\') {
      quoted += '\\';
      quoted += *c;
    } else if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      quoted += escaped;
    } else {
      quoted += *c;
    }
  }
  return quoted + "\"";
}

}  // namespace

int main() {
  std::printf("[\n");
  const auto& archives = zep::test::damagedArchives();
  for (std::size_t i = 0; i < archives.size(); ++i) {
    const auto& archive = archives[i];
    std::string hex;
    for (const auto byte : archive.bytes) {
      char digits[3];
      std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned>(byte));
      hex += digits;
    }
    std::printf("  {\"name\": %s, \"hex\": \"%s\", \"fault\": %d, \"message\": %s, \"seen_before_decoding\": %s}%s\n",
                jsonString(archive.name).c_str(), hex.c_str(), static_cast<int>(archive.fault),
                jsonString(archive.message).c_str(), archive.seenBeforeDecoding ? "true" : "false",
                i + 1 < archives.size() ? "," : "");
  }
  std::printf("]\n");
  return 0;
}
