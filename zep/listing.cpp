// SPDX-License-Identifier: MIT
// Reading the archives' headers and printing them.
#include "zep/listing.h"

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "zep/input_file.h"
#include "zep/system_calls.h"

namespace zep::cli {
namespace {

// An empty text is valid. The loop ends because each accepted sequence moves i on by at least one
// byte.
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

// A size below 0 means unknown: null keeps the JSON field free of a made-up number, and "-" does
// so in the table.
std::string archiveBytesText(std::int64_t bytes, bool json) {
  if (bytes >= 0) return std::to_string(bytes);
  return json ? "null" : "-";
}

// The bytes the archive that starts at `start` takes, and its header, by
// decoding it and dropping what it restores: joined archives tell their
// ends in no header. False when it does not decode.
bool decodedPart(int fd, std::int64_t start, ArchivePart& part) {
  Decompressor decoder;
  std::vector<std::uint8_t> in(Decompressor::inputSize());
  std::vector<std::uint8_t> out(Decompressor::outputSize());
  std::int64_t offset = start;
  std::size_t inPos = 0;
  std::size_t inSize = 0;
  int status = 0;
  while (status != ZEP_STREAM_DONE) {
    if (inPos == inSize) {
      const long long got = readAt(fd, in.data(), in.size(), offset);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return false;
      if (got == 0) {
        // An archive cut after its last code, at the file's end.
        if (!decoder.finish()) return false;
        break;
      }
      offset += got;
      inPos = 0;
      inSize = static_cast<std::size_t>(got);
    } else if (status == ZEP_STREAM_NEEDS_INPUT) {
      return false;
    }
    std::size_t outPos = 0;
    if (!decoder.decode(in.data(), inSize, inPos, out.data(), out.size(), outPos, status)) return false;
  }
  ArchiveEnd end;
  if (!decoder.end(end) || !decoder.info(part.info)) return false;
  part.archiveBytes = end.input_bytes;
  return true;
}

// A regular file of more than one archive, or with bytes after its archive,
// gets its parts. The series test says whether there is more than one and
// what the last one takes with its transfer padding; the parts' own ends
// come from decoding each. A file whose archives do not all decode keeps
// the first archive's header against the file's length: -t says what is wrong.
void findParts(int fd, ListedArchive& archive) {
  Series series;
  ArchiveEnd seriesEnd;
  if (::lseek(fd, 0, SEEK_SET) != 0 || !testArchives(fd, nullptr, &series, &seriesEnd)) return;
  if (series.archives <= 1 && series.trailing_bytes == 0) return;
  std::vector<ArchivePart> parts;
  std::int64_t start = 0;
  for (std::int64_t i = 0; i < series.archives; ++i) {
    ArchivePart part;
    if (!decodedPart(fd, start, part)) return;
    start += part.archiveBytes;
    parts.push_back(part);
  }
  parts.back().archiveBytes += series.archive_bytes - start;
  archive.parts = std::move(parts);
  archive.trailingBytes = series.trailing_bytes;
  archive.info.original_size = series.restored_bytes;
  for (const ArchivePart& part : archive.parts) {
    archive.info.tree_depth = std::max(archive.info.tree_depth, part.info.tree_depth);
    archive.info.leaf_count = std::max(archive.info.leaf_count, part.info.leaf_count);
  }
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
  if (S_ISREG(input.status.st_mode)) {
    archive.archiveBytes = archive.info.archive_bytes;
    findParts(input.fd, archive);
  }
  listed.push_back(archive);
  return Outcome::DONE;
}

// 1000 bytes packed into 459 give 100 * (1 - 0.459), shown as "54.1%". An original of 0 bytes has
// no ratio and would divide by zero, so it shows "-".
std::string ratioText(std::int64_t originalBytes, std::int64_t archiveBytes) {
  if (originalBytes <= 0 || archiveBytes < 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%",
                100.0 * (1.0 - static_cast<double>(archiveBytes) / static_cast<double>(originalBytes)));
  return text;
}

namespace {

std::string tableRow(std::int64_t originalBytes, std::int64_t archiveBytes, const std::string& depth,
                     const std::string& name) {
  char line[128];
  std::snprintf(line, sizeof line, "%12lld %12s %7s %6s  ", static_cast<long long>(originalBytes),
                archiveBytesText(archiveBytes, false).c_str(), ratioText(originalBytes, archiveBytes).c_str(),
                depth.c_str());
  return line + name + "\n";
}

// A joined file's last row: what is in it besides its first archive.
std::string partsSummary(const ListedArchive& archive) {
  std::string summary = shownText(archive.name) + ": " + std::to_string(archive.parts.size()) + " archive" +
                        (archive.parts.size() > 1 ? "s" : "");
  if (archive.trailingBytes > 0) {
    summary += ", " + std::to_string(archive.trailingBytes) + " trailing byte" + (archive.trailingBytes > 1 ? "s" : "");
  }
  return summary;
}

// "ratio" as JSON: null when the archive's length is not known.
std::string jsonRatio(std::int64_t originalBytes, std::int64_t archiveBytes) {
  if (archiveBytes < 0) return "null";
  const double ratio =
      originalBytes > 0 ? 1.0 - static_cast<double>(archiveBytes) / static_cast<double>(originalBytes) : 0;
  char figures[64];
  std::snprintf(figures, sizeof figures, "%.4f", ratio);
  return figures;
}

std::string jsonFigures(const zep::Info& info, std::int64_t originalBytes, std::int64_t archiveBytes) {
  return "\"originalSize\": " + std::to_string(originalBytes) +
         ", \"archiveSize\": " + archiveBytesText(archiveBytes, true) +
         ", \"ratio\": " + jsonRatio(originalBytes, archiveBytes) +
         ", \"treeDepth\": " + std::to_string(info.tree_depth) +
         ", \"leafCount\": " + std::to_string(info.leaf_count);
}

}  // namespace

std::string listingTable(const std::vector<ListedArchive>& listed) {
  char line[128];
  std::snprintf(line, sizeof line, "%12s %12s %7s %6s  %s\n", "original", "archive", "ratio", "depth", "name");
  std::string table = line;
  std::int64_t originalTotal = 0;
  std::int64_t archiveTotal = 0;
  bool archivesKnown = true;
  for (const ListedArchive& archive : listed) {
    if (archive.parts.empty()) {
      table += tableRow(archive.info.original_size, archive.archiveBytes, std::to_string(archive.info.tree_depth),
                        shownText(archive.name));
    } else {
      // Each archive with its own figures, the file's name on the first,
      // then the file's totals: its whole length against all it restores.
      for (std::size_t i = 0; i < archive.parts.size(); ++i) {
        const ArchivePart& part = archive.parts[i];
        table += tableRow(part.info.original_size, part.archiveBytes, std::to_string(part.info.tree_depth),
                          i == 0 ? shownText(archive.name) : "  + archive " + std::to_string(i + 1));
      }
      table += tableRow(archive.info.original_size, archive.archiveBytes, "", partsSummary(archive));
    }
    originalTotal += archive.info.original_size;
    archiveTotal += archive.archiveBytes;
    archivesKnown = archivesKnown && archive.archiveBytes >= 0;
  }
  if (listed.size() > 1) table += tableRow(originalTotal, archivesKnown ? archiveTotal : -1, "", "(totals)");
  return table;
}

std::string listingJson(const std::vector<ListedArchive>& listed) {
  std::string json = "[";
  for (std::size_t i = 0; i < listed.size(); ++i) {
    const ListedArchive& archive = listed[i];
    json += i == 0 ? "\n" : ",\n";
    // A name that is no UTF-8 shows with U+FFFD in "name"; its bytes find the file.
    const std::string nameBytes =
        validUtf8(archive.name) ? std::string() : ", \"nameBytes\": \"" + hexBytes(archive.name) + "\"";
    json += "  {\"name\": " + jsonString(archive.name) + nameBytes + ", " +
            jsonFigures(archive.info, archive.info.original_size, archive.archiveBytes);
    if (!archive.parts.empty()) {
      json += ", \"trailingBytes\": " + std::to_string(archive.trailingBytes) + ", \"archives\": [";
      for (std::size_t k = 0; k < archive.parts.size(); ++k) {
        const ArchivePart& part = archive.parts[k];
        json += std::string(k == 0 ? "\n" : ",\n") + "    {" +
                jsonFigures(part.info, part.info.original_size, part.archiveBytes) + "}";
      }
      json += "\n  ]";
    }
    json += "}";
  }
  json += listed.empty() ? "]\n" : "\n]\n";
  return json;
}

std::string jsonString(std::string_view text) {
  std::string quoted = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    const std::size_t length = utf8Length(text, i);
    // Only one byte is skipped, so the scan picks up again at the next valid character; three
    // stray bytes give three U+FFFD.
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
      // Copies the whole sequence. The tests above looked at its first byte only, which is enough:
      // in a longer sequence that byte is at least 0xC0, so it is neither a quote, a backslash nor
      // a control character.
      quoted.append(text.substr(i, length));
    }
    i += length;
  }
  return quoted + "\"";
}

}  // namespace zep::cli
