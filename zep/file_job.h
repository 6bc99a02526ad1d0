// SPDX-License-Identifier: MIT
// One file's job: compressing, restoring or testing it. The output goes to
// standard output, or to a temporary file beside its name that takes the
// name only when it is complete (see safe_output.h); the input is removed
// only after that, unless it is kept.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "zep/messages.h"
#include "zep/options.h"
#include "zep/zep.hpp"

namespace zep::cli {

enum class Outcome { DONE, WARNING, FAILED, STOPPED };

struct JobSettings {
  const Options& options;
  Messages& messages;
  const zep::Options* stop = nullptr;  // whose cancel flag a stop signal raises
  int threads = 0;         // for the library; 0: as many as there are cores
  bool progress = false;   // a progress bar may be drawn
  std::uint32_t newFileMode = 0644;  // of an output that has no input file to copy
};

// `path` is "-" for standard input.
Outcome runFileJob(const std::string& path, const JobSettings& settings);

}  // namespace zep::cli
