// SPDX-License-Identifier: MIT
// zep: compresses and restores files in the archive format of zep-up and
// zep-down, with the habits of gzip: several files, standard input and
// output, no prompt, a progress bar on standard error, exit statuses a
// script can trust.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string_view>
#include <vector>

#include "zep/file_job.h"
#include "zep/listing.h"
#include "zep/messages.h"
#include "zep/options.h"
#include "zep/progress_bar.h"
#include "zep/system_calls.h"
#include "shared/arguments/program_arguments.h"
#include "shared/signals/standard_descriptors.h"
#include "shared/signals/stop_signals.h"
#include "zep/zep.hpp"
#include "worker_pool.h"

namespace zep::cli {
namespace {

constexpr int EXIT_DONE = 0;
constexpr int EXIT_FAILURE_SEEN = 1;
constexpr int EXIT_WARNINGS_ONLY = 2;

bool readsStandardInput(const Options& options) {
  return std::find(options.files.begin(), options.files.end(), "-") != options.files.end();
}

// Compressed data is no text for a terminal, and a terminal types none.
bool refusedForTerminal(const Options& options, Messages& messages) {
  if (options.force) return false;
  const bool toStandardOutput = options.toStandardOutput || (readsStandardInput(options) && !options.outputName);
  if (options.mode == Mode::COMPRESS && toStandardOutput && isTerminal(STDOUT_FILENO)) {
    messages.problem("compressed data not written to a terminal. Use -f to force compression.");
    return true;
  }
  if (options.mode != Mode::COMPRESS && readsStandardInput(options) && isTerminal(STDIN_FILENO)) {
    messages.problem("compressed data not read from a terminal. Use -f to force decompression.");
    return true;
  }
  return false;
}

int exitStatusOf(const std::vector<Outcome>& outcomes) {
  if (std::find(outcomes.begin(), outcomes.end(), Outcome::FAILED) != outcomes.end()) return EXIT_FAILURE_SEEN;
  if (std::find(outcomes.begin(), outcomes.end(), Outcome::WARNING) != outcomes.end()) return EXIT_WARNINGS_ONLY;
  return EXIT_DONE;
}

// What a script reads from standard output must be whole: a failed write
// (a full disk, a closed pipe) fails the run, as it does gzip's and zstd's.
int writtenToStandardOutput(std::string_view text, int status, Messages& messages) {
  if (const int error = writeText(STDOUT_FILENO, text)) {
    messages.problem("standard output: " + errorText(error));
    return EXIT_FAILURE_SEEN;
  }
  return status;
}

int listArchives(const Options& options, Messages& messages) {
  std::vector<ListedArchive> listed;
  std::vector<Outcome> outcomes;
  for (const std::string& path : options.files) {
    if (cancelFlag().load()) return stopExitStatus();
    outcomes.push_back(listArchive(path, options, messages, listed));
  }
  return writtenToStandardOutput(options.json ? listingJson(listed) : listingTable(listed), exitStatusOf(outcomes),
                                 messages);
}

// The files, `jobs` at a time, on a pool: the main thread takes part, and
// each helper leaves the stop signals to it. Threads that cannot be had
// leave the work to the ones there are.
std::vector<Outcome> runJobs(const Options& options, const JobSettings& settings, int jobs) {
  std::vector<Outcome> outcomes(options.files.size(), Outcome::DONE);
  std::atomic<std::size_t> next{0};
  WorkerPool pool(jobs - 1);
  pool.run([&](int thread) {
    if (thread != 0) blockStopSignalsInThisThread();
    for (std::size_t i; !cancelFlag().load() && (i = next.fetch_add(1)) < options.files.size();) {
      outcomes[i] = runFileJob(options.files[i], settings);
    }
  });
  return outcomes;
}

// The library's flag that every job's calls share, raised with the stop
// signals' own.
const zep::Options& stopOptions() {
  static const zep::Options stop;
  return stop;
}

int run(int argc, char** argv) {
  // Nowhere to say so: without its standard descriptors the run does nothing.
  if (!reserveStandardDescriptors()) return EXIT_FAILURE_SEEN;
  takeStandardStreamsAsBytes();
  stopOptions();
  setStopHook([] { stopOptions().cancel(); });
  installStopHandlers(BrokenPipe::STOPS);
  const CommandLine line = parseCommandLine(argc, argv);
  Messages messages(line.options.quiet);
  switch (line.action) {
    case CommandAction::HELP: return writtenToStandardOutput(helpText(), EXIT_DONE, messages);
    case CommandAction::VERSION: return writtenToStandardOutput(versionText(), EXIT_DONE, messages);
    case CommandAction::REFUSED:
      if (!line.problem.empty()) messages.problem(line.problem);
      messages.note("Try 'zep --help' for more information.");
      return EXIT_FAILURE_SEEN;
    case CommandAction::RUN: break;
  }
  const Options& options = line.options;
  if (refusedForTerminal(options, messages)) return EXIT_FAILURE_SEEN;
  if (options.mode == Mode::LIST) return listArchives(options, messages);

  // One file at a time whenever the outputs share standard output; never
  // more files at once than cores, and the cores shared among them.
  const int cores = static_cast<int>(zep::usableCoreCount());
  const bool sharedOutput = options.toStandardOutput || readsStandardInput(options);
  const int jobs = sharedOutput ? 1 : std::min({options.jobs, cores, static_cast<int>(options.files.size())});
  JobSettings settings{options, messages};
  settings.stop = &stopOptions();
  settings.threads = jobs > 1 ? std::max(1, cores / jobs) : 0;
  settings.progress = jobs == 1 && !options.quiet && progressTerminal();
  settings.newFileMode = newFileMode();
  const std::vector<Outcome> outcomes = runJobs(options, settings, jobs);
  if (cancelFlag().load()) return stopExitStatus();
  return exitStatusOf(outcomes);
}

// Closing standard output is its last write: on some file systems the only
// one that reports a failure. A descriptor that was never open is no fault.
int closedStandardOutput(int status) {
  if (::close(STDOUT_FILENO) == 0 || errno == EBADF) return status;
  Messages(false).problem("standard output: " + errorText(errno));
  return status == EXIT_DONE || status == EXIT_WARNINGS_ONLY ? EXIT_FAILURE_SEEN : status;
}

}  // namespace
}  // namespace zep::cli

int main(int argc, char** argv) {
  zep::ProgramArguments arguments(argc, argv);
  return zep::cli::closedStandardOutput(zep::cli::run(arguments.count(), arguments.values()));
}
