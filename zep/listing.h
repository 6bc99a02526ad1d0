// SPDX-License-Identifier: MIT
// zep -l: a table of each archive's original size, archive size, ratio,
// tree depth and name, with a line of totals for several archives; with
// --json the same as a JSON array, for machines. A file of joined archives
// shows each of them, then the file's totals.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zep/file_job.h"
#include "zep/zep.hpp"

namespace zep::cli {

// One archive of a file of joined ones, with its own length.
struct ArchivePart {
  zep::Info info;
  std::int64_t archiveBytes = 0;
};

struct ListedArchive {
  std::string name;
  zep::Info info;                  // the first archive's; original_size the file's total
  std::int64_t archiveBytes = -1;  // below 0: not known (a pipe)
  // Set only for a file that holds more than one archive, or bytes after
  // its archive: each archive, and the bytes after the last that begin none.
  std::vector<ArchivePart> parts;
  std::int64_t trailingBytes = 0;
};

// Reads `path`'s header and tree records; a file that is no archive fails.
// A regular file is also decoded, to find where each of its archives ends.
Outcome listArchive(const std::string& path, const Options& options, Messages& messages,
                    std::vector<ListedArchive>& listed);

std::string listingTable(const std::vector<ListedArchive>& listed);
// Each archive's "name"; and, when the name is no valid UTF-8, its exact
// bytes in hexadecimal as "nameBytes"; "ratio" is 1 - archive / original,
// negative when the archive is the longer.
std::string listingJson(const std::vector<ListedArchive>& listed);

// The share of the original that compression saved, as gzip shows it:
// "54.1%"; negative when the archive is longer.
std::string ratioText(std::int64_t originalBytes, std::int64_t archiveBytes);

// A name as a JSON string; bytes that are no UTF-8 become U+FFFD.
std::string jsonString(std::string_view text);

}  // namespace zep::cli
