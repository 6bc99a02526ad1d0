// SPDX-License-Identifier: MIT
// The file one job reads: a named file opened by gzip's rules (a regular
// file, or a pipe: a FIFO, /dev/fd/N; a symbolic link only when the input
// stays, or with -f; no file with other hard links when it is to be
// removed, unless -f), or standard input. An input to compress must be
// read twice and its length known first: one that has no length of its own
// (a pipe, a file of /proc that says it holds 0 bytes) is first copied to an
// unnamed temporary file.
#pragma once

#include <sys/stat.h>

#include <string>

#include "shared/files/descriptor.h"
#include "shared/files/file_identity.h"
#include "zep/messages.h"
#include "zep/options.h"

namespace zep::cli {

struct InputFile {
  std::string name;            // as messages show it: "stdin" for standard input
  bool standardInput = false;
  Descriptor directory;        // a named file's directory (to remove it by)
  std::string base;            // and its name in there
  Descriptor file;             // a named file's own descriptor
  int fd = -1;                 // what to read: file, or standard input
  struct stat status {};
  // The file that was opened (its status holds it on POSIX, not on Windows).
  FileIdentity identity;
  bool viaLink = false;        // the name is a symbolic link to the file
  // Never removed: a pipe, or a file that holds more than its output
  // stands for (bytes after its archives).
  bool mustStay = false;
  // What is read is a private copy, made before the work began.
  bool spooled = false;
};

enum class Opening { OPENED, WARNING, FAILED };

// Opens `path` ("-" for standard input) and says why not when it cannot.
Opening openInput(const std::string& path, const Options& options, Messages& messages, InputFile& input);

// The last step of openInput on every system: a file with other names
// (hard links) that is to be removed is left alone unless with -f.
Opening otherLinksChecked(const std::string& path, const Options& options, Messages& messages,
                          const InputFile& input);

// The name an archive to read is found by: `path`, or, as gzip looks for
// NAME.gz, NAME.zep when `path` has no .zep suffix, names nothing and
// NAME.zep exists.
std::string archiveLookup(const std::string& path);

// A regular file to compress, read from its start: the input itself when it
// is one that tells its length; otherwise (standard input that is no file or
// is read from part way, a pipe, a file that says it is empty) a copy of all
// it reads in an unnamed file made in `directory`, which input.fd then
// reads and whose length input.status.st_size then holds. Returns 0 or an
// errno (EFBIG past the input limit, EINTR when the run was stopped).
int bufferedInput(const std::string& directory, InputFile& input);

// Removes a named input after its output is in place, if its name still
// holds the file that was read; one that must stay is left as it is. Returns
// 0 or an errno (NAME_NOW_ANOTHER_FILE when the name now holds another
// file).
int removeInput(const InputFile& input);

}  // namespace zep::cli
