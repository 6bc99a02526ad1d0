// SPDX-License-Identifier: MIT
// Reading the archives' headers and printing them.
#include "zep/listing.h"

#include <cstdio>

#include "zep/input_file.h"

namespace zep::cli {
namespace {

bool validUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = utf8Length(text, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

// Every byte as two lower-case hexadecimal digits.
std::string hexBytes(std::string_view text) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string hex;
  for (const char c : text) {
    hex += DIGITS[static_cast<unsigned char>(c) >> 4];
    hex += DIGITS[static_cast<unsigned char>(c) & 0xF];
  }
  return hex;
}

std::string archiveBytesText(std::int64_t bytes, bool json) {
  if (bytes >= 0) return std::to_string(bytes);
  return json ? "null" : "-";
}

}  // namespace

Outcome listArchive(const std::string& path, const Options& options, Messages& messages,
                    std::vector<ListedArchive>& listed) {
  InputFile input;
  switch (openInput(path, options, messages, input)) {
    case Opening::OPENED: break;
    case Opening::WARNING: return Outcome::WARNING;
    case Opening::FAILED: return Outcome::FAILED;
  }
  ListedArchive archive;
  archive.name = input.name;
  const Status result = readArchiveInfo(input.fd, archive.info);
  if (!result) {
    messages.failure(input.name, result.code == ZEP_FAULT_IO ? errorText(result.error) : std::string(result.message()));
    return Outcome::FAILED;
  }
  if (S_ISREG(input.status.st_mode)) archive.archiveBytes = archive.info.archive_bytes;
  listed.push_back(archive);
  return Outcome::DONE;
}

std::string ratioText(std::int64_t originalBytes, std::int64_t archiveBytes) {
  if (originalBytes <= 0 || archiveBytes < 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%",
                100.0 * (1.0 - static_cast<double>(archiveBytes) / static_cast<double>(originalBytes)));
  return text;
}

std::string listingTable(const std::vector<ListedArchive>& listed) {
  char line[128];
  std::snprintf(line, sizeof line, "%12s %12s %7s %6s  %s\n", "original", "archive", "ratio", "depth", "name");
  std::string table = line;
  std::int64_t originalTotal = 0;
  std::int64_t archiveTotal = 0;
  bool archivesKnown = true;
  for (const ListedArchive& archive : listed) {
    std::snprintf(line, sizeof line, "%12lld %12s %7s %6d  ", static_cast<long long>(archive.info.original_size),
                  archiveBytesText(archive.archiveBytes, false).c_str(),
                  ratioText(archive.info.original_size, archive.archiveBytes).c_str(), archive.info.tree_depth);
    table += line + shownText(archive.name) + "\n";
    originalTotal += archive.info.original_size;
    archiveTotal += archive.archiveBytes;
    archivesKnown = archivesKnown && archive.archiveBytes >= 0;
  }
  if (listed.size() > 1) {
    const std::int64_t archives = archivesKnown ? archiveTotal : -1;
    std::snprintf(line, sizeof line, "%12lld %12s %7s %6s  (totals)\n", static_cast<long long>(originalTotal),
                  archiveBytesText(archives, false).c_str(), ratioText(originalTotal, archives).c_str(), "");
    table += line;
  }
  return table;
}

std::string listingJson(const std::vector<ListedArchive>& listed) {
  std::string json = "[";
  for (std::size_t i = 0; i < listed.size(); ++i) {
    const ListedArchive& archive = listed[i];
    const double ratio = archive.archiveBytes >= 0 && archive.info.original_size > 0
                             ? 1.0 - static_cast<double>(archive.archiveBytes) / static_cast<double>(archive.info.original_size)
                             : 0;
    char figures[64];
    std::snprintf(figures, sizeof figures, "%.4f", ratio);
    json += i == 0 ? "\n" : ",\n";
    // A name that is no UTF-8 shows with U+FFFD in "name"; its bytes find the file.
    const std::string nameBytes =
        validUtf8(archive.name) ? std::string() : ", \"nameBytes\": \"" + hexBytes(archive.name) + "\"";
    json += "  {\"name\": " + jsonString(archive.name) + nameBytes +
            ", \"originalSize\": " + std::to_string(archive.info.original_size) +
            ", \"archiveSize\": " + archiveBytesText(archive.archiveBytes, true) +
            ", \"ratio\": " + (archive.archiveBytes >= 0 ? std::string(figures) : "null") +
            ", \"treeDepth\": " + std::to_string(archive.info.tree_depth) +
            ", \"leafCount\": " + std::to_string(archive.info.leaf_count) + "}";
  }
  json += listed.empty() ? "]\n" : "\n]\n";
  return json;
}

std::string jsonString(std::string_view text) {
  std::string quoted = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    const std::size_t length = utf8Length(text, i);
    if (length == 0) {
      quoted += "\\ufffd";
      ++i;
      continue;
    }
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
      quoted += escaped;
    } else {
      quoted.append(text.substr(i, length));
    }
    i += length;
  }
  return quoted + "\"";
}

}  // namespace zep::cli
