// The file one job reads: a named file opened by gzip's rules (a regular
// file only; a symbolic link only when the input stays, or with -f; no
// file with other hard links when it is to be removed, unless -f), or
// standard input. A compressed input that must be read twice and has no
// length of its own (a pipe) is first copied to an unnamed temporary file.
#pragma once

#include <sys/stat.h>

#include <string>

#include "zep/descriptor.h"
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
  bool viaLink = false;        // the name is a symbolic link to the file
};

enum class Opening { OPENED, WARNING, FAILED };

// Opens `path` ("-" for standard input) and says why not when it cannot.
Opening openInput(const std::string& path, const Options& options, Messages& messages, InputFile& input);

// A regular file to compress for standard input: standard input itself
// when it is one, read from its start; otherwise a copy in an unnamed file
// made in `directory`. Returns 0 or an errno (EFBIG past the input limit,
// EINTR when the run was stopped).
int bufferedStandardInput(const std::string& directory, InputFile& input);

// Removes a named input after its output is in place, if its name still
// holds the file that was read. Returns 0 or an errno (ESTALE when the
// name now holds another file).
int removeInput(const InputFile& input);

}  // namespace zep::cli
