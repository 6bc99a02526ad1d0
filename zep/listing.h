// SPDX-License-Identifier: MIT
// zep -l: a table of each archive's original size, archive size, ratio,
// tree depth and name, with a line of totals for several archives; with
// --json the same as a JSON array, for machines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zep/file_job.h"
#include "zep/zep.hpp"

namespace zep::cli {

struct ListedArchive {
  std::string name;
  zep::Info info;
  std::int64_t archiveBytes = -1;  // below 0: not known (a pipe)
};

// Reads `path`'s header and tree records; a file that is no archive fails.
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
