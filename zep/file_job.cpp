// SPDX-License-Identifier: MIT
// The three jobs, and the one way their outputs are put in place.
#include "zep/file_job.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <utility>
#include <optional>

#include "zep/input_file.h"
#include "zep/listing.h"
#include "zep/names.h"
#include "zep/progress_bar.h"
#include "zep/safe_output.h"
#include "zep/system_calls.h"
#include "shared/signals/stop_signals.h"
#include "zep/zep.hpp"

namespace zep::cli {
namespace {

std::string resultText(const Status& result) {
  return result.code == ZEP_FAULT_IO ? errorText(result.error) : std::string(result.message());
}

// The bar hears the run's progress and only draws; the library starts the
// writeback of an output that will be synced.
// A stop signal cancels the run through the program's one stop flag.
zep::Options runOptions(const JobSettings& settings, ProgressListener& bar, bool startWriteback = false) {
  zep::Options options;
  options.listener(&bar).threads(settings.threads).writeback(startWriteback).shareCancel(*settings.stop);
  return options;
}

using Work = std::function<Status(int outputFd, const zep::Options& options)>;

class FileJob {
 public:
  FileJob(const std::string& path, const JobSettings& settings)
      : path_(path), settings_(settings), options_(settings.options), messages_(settings.messages) {}

  Outcome compress();
  Outcome restore();
  Outcome test();

 private:
  Outcome open(const std::string& path);
  // After the archives a file holds: bytes that are no archive are told of,
  // and the file stays. The outcome the job ends with.
  Outcome afterArchives(Outcome outcome, const Series& found);
  // After the last archive: one that ends without its last byte restored
  // in full, and is told of; the file stays.
  Outcome afterLastArchive(Outcome outcome, const ArchiveEnd& end);
  // The archive's length to restore, read ahead from a file that can be
  // read again; 0 when it cannot. A file that is no archive is refused here,
  // before any output exists.
  Outcome announcedLength(std::int64_t& length);
  // Runs `work` into standard output (no target) or into the target's
  // temporary file, with room for `reserveBytes` set aside when known, and
  // puts the output in place.
  Outcome produce(const std::optional<std::string>& target, ProgressListener& bar, const Work& work,
                  std::int64_t reserveBytes = 0);
  // produce under a progress bar over `length` bytes; once done, the ratio of
  // the original's bytes to the archive's that `sizes` gives is told.
  Outcome produceReported(const std::optional<std::string>& target, std::int64_t length, const Work& work,
                          const std::function<std::pair<std::int64_t, std::int64_t>()>& sizes,
                          std::int64_t reserveBytes = 0);
  Outcome failed(std::string_view name, std::string_view text) {
    messages_.failure(name, text);
    return Outcome::FAILED;
  }
  Outcome warned(std::string_view name, std::string_view text) {
    messages_.warning(name, text);
    return Outcome::WARNING;
  }
  void tell(std::string_view what, const std::optional<std::string>& target);
  // Whether the input's size or times differ from those read at its opening.
  bool inputChanged() const;
  std::string changedText() const;

  const std::string& path_;
  const JobSettings& settings_;
  const Options& options_;
  Messages& messages_;
  InputFile input_;
};

Outcome FileJob::open(const std::string& path) {
  switch (openInput(path, options_, messages_, input_)) {
    case Opening::OPENED: return Outcome::DONE;
    case Opening::WARNING: return Outcome::WARNING;
    case Opening::FAILED: break;
  }
  return Outcome::FAILED;
}

Outcome FileJob::announcedLength(std::int64_t& length) {
  length = 0;
  if (!S_ISREG(input_.status.st_mode)) return Outcome::DONE;
  const off_t start = ::lseek(input_.fd, 0, SEEK_CUR);
  if (start < 0) return Outcome::DONE;
  Info info;
  const Status result = readArchiveInfo(input_.fd, info);
  if (!result) return failed(input_.name, resultText(result));
  if (::lseek(input_.fd, start, SEEK_SET) != start) return failed(input_.name, errorText(errno));
  // A tree without a leaf restores nothing: no room is taken for it.
  length = info.leaf_count > 0 ? info.original_size : 0;
  return Outcome::DONE;
}

Outcome FileJob::produce(const std::optional<std::string>& target, ProgressListener& bar, const Work& work,
                         std::int64_t reserveBytes) {
  if (!target) {
    const Status result = work(STDOUT_FILENO, runOptions(settings_, bar));
    if (result.code == ZEP_FAULT_CANCELLED) return Outcome::STOPPED;
    return result ? Outcome::DONE : failed(input_.name, resultText(result));
  }
  SafeOutput output;
  if (const int error = output.open(*target, options_.outputName.has_value())) {
    return failed(*target, errorText(error));
  }
  if (!input_.standardInput && output.targetIs(input_.identity)) return failed(input_.name, "is its own output");
  if (!options_.force && output.target() != SafeOutput::Target::ABSENT) {
    return warned(*target, "already exists; not overwritten");
  }
  if (output.target() == SafeOutput::Target::REFUSED) return failed(*target, "is not a regular file -- not replaced");
  if (const int error = output.create()) return failed(*target, errorText(error));
  // A disk without the room stops the job before a byte is written; the
  // temporary file goes with the output.
  if (const int error = output.reserve(reserveBytes)) return failed(*target, errorText(error));

  // An output written into a FIFO or a device is not kept anywhere the
  // input could be restored from: the input stays, as with -c.
  const bool removesInput =
      !keepsInputs(options_) && !input_.standardInput && !input_.mustStay && !output.writesStream();
  // The bytes must be on the disk before anything they stand for goes: the
  // input, or an older output that -f replaces. A new name beside a kept
  // input loses nothing in a crash; it is neither synced nor written back
  // early.
  const bool mustSync = !output.writesStream() && (removesInput || options_.force);
  const Status result = work(output.fd(), runOptions(settings_, bar, mustSync));
  if (result.code == ZEP_FAULT_CANCELLED || cancelFlag().load()) return Outcome::STOPPED;
  if (!result) {
    if (inputChanged()) return failed(input_.name, changedText());
    return failed(input_.name, resultText(result));
  }

  Likeness likeness;
  if (input_.standardInput) {
    likeness.permissions = settings_.newFileMode;
  } else {
    likeness = likenessOf(input_.spooled ? -1 : input_.fd, input_.status, true);
  }
  if (const int error = output.complete(likeness, mustSync ? Durability::SYNCED : Durability::LOOSE)) {
    return failed(*target, errorText(error));
  }
  if (cancelFlag().load()) return Outcome::STOPPED;
  int error = 0;
  switch (output.place(options_.force, error)) {
    case SafeOutput::Placement::PLACED: break;
    case SafeOutput::Placement::TARGET_EXISTS: return warned(*target, "already exists; not overwritten");
    case SafeOutput::Placement::FAILED: return failed(*target, errorText(error));
  }
  // Bytes written to the input while it was read are not in the output:
  // both stay.
  if (inputChanged()) return failed(input_.name, changedText());
  if (!removesInput) return Outcome::DONE;
  if (const int removeError = removeInput(input_)) {
    if (removeError == NAME_NOW_ANOTHER_FILE) return warned(input_.name, "now names another file -- kept");
    return failed(input_.name, std::string("not removed: ") + errorText(removeError));
  }
  return Outcome::DONE;
}

bool FileJob::inputChanged() const {
  // A copy made before the work began cannot change under it, and a pipe
  // changes as it is written: only a file read as it lies is compared.
  if (input_.standardInput || input_.spooled || !S_ISREG(input_.status.st_mode)) return false;
  return statusChanged(input_.fd, input_.status);
}

std::string FileJob::changedText() const {
  return options_.mode == Mode::COMPRESS ? "changed while compressing -- input kept"
                                         : "changed while restoring -- input kept";
}

void FileJob::tell(std::string_view what, const std::optional<std::string>& target) {
  if (!options_.verbose) return;
  std::string line = input_.name + ": " + std::string(what);
  const bool kept = keepsInputs(options_) || input_.standardInput || input_.mustStay;
  if (target) line += (kept ? " -- created " : " -- replaced with ") + *target;
  messages_.note(line);
}

Outcome FileJob::compress() {
  if (path_ != "-" && !options_.force && !options_.toStandardOutput && !options_.outputName && hasArchiveSuffix(path_)) {
    return warned(path_, "already has the .zep suffix -- unchanged");
  }
  if (const Outcome opened = open(path_); opened != Outcome::DONE) return opened;
  std::optional<std::string> target = options_.outputName;
  if (!target && !options_.toStandardOutput && !input_.standardInput) target = archiveNameFor(path_);
  const std::string directory = target ? splitPath(*target).directory : temporaryDirectory();
  const int error = bufferedInput(directory, input_);
  if (error == EINTR) return Outcome::STOPPED;
  if (error == EFBIG) return failed(input_.name, zep_fault_message(ZEP_FAULT_INPUT_TOO_LONG));
  if (error != 0) return failed(input_.name, errorText(error));
  // Refused before any output exists. The format holds no empty file: one
  // is left as it is, as files that are not compressed are.
  const std::int64_t length = input_.status.st_size;
  if (length < 1) return warned(input_.name, std::string(zep_fault_message(ZEP_FAULT_INPUT_EMPTY)) + " -- unchanged");
  if (length > ZEP_MAX_INPUT_BYTES) return failed(input_.name, zep_fault_message(ZEP_FAULT_INPUT_TOO_LONG));

  Info written;
  return produceReported(
      target, length,
      [&](int outputFd, const zep::Options& options) {
        return compressFile(input_.fd, outputFd, &options, &written);
      },
      [&] { return std::pair<std::int64_t, std::int64_t>{written.original_size, written.archive_bytes}; });
}

Outcome FileJob::produceReported(const std::optional<std::string>& target, std::int64_t length, const Work& work,
                                 const std::function<std::pair<std::int64_t, std::int64_t>()>& sizes,
                                 std::int64_t reserveBytes) {
  ProgressBar bar(messages_, input_.name, length, settings_.progress);
  const Outcome outcome = produce(target, bar, work, reserveBytes);
  if (outcome == Outcome::DONE) {
    const auto [original, archive] = sizes();
    tell(ratioText(original, archive), target);
  }
  return outcome;
}

Outcome FileJob::afterArchives(Outcome outcome, const Series& found) {
  if (outcome != Outcome::DONE || found.trailing_bytes == 0) return outcome;
  const std::string count = std::to_string(found.trailing_bytes);
  return warned(input_.name, "decompression OK, " + count + " trailing byte" + (found.trailing_bytes > 1 ? "s" : "") +
                                 " ignored -- kept");
}

Outcome FileJob::afterLastArchive(Outcome outcome, const ArchiveEnd& end) {
  if (outcome != Outcome::DONE || !end.lacksLastByte()) return outcome;
  return warned(input_.name, "decompression OK, the archive lacks its last byte -- kept");
}

Outcome FileJob::restore() {
  const std::string path = archiveLookup(path_);
  const bool named = !options_.toStandardOutput && !options_.outputName && path != "-";
  if (named && !hasArchiveSuffix(path)) return warned(path, "unknown suffix -- ignored (-o names the output)");
  if (const Outcome opened = open(path); opened != Outcome::DONE) return opened;
  std::optional<std::string> target = options_.outputName;
  if (named) target = restoredNameFor(path);
  std::int64_t length = 0;
  if (const Outcome read = announcedLength(length); read != Outcome::DONE) return read;

  // Archives that follow one another restore into the one output.
  Series found;
  ArchiveEnd end;
  const Outcome outcome = produceReported(
      target, length,
      [&](int outputFd, const zep::Options& options) {
        const Status result = restoreArchives(input_.fd, outputFd, &options, &found, &end);
        // Known before the input could be removed: a file with more in it
        // than its archives stays.
        if (found.trailing_bytes > 0) input_.mustStay = true;
        // And so does a cut one, the only witness of the cut.
        if (end.lacksLastByte()) input_.mustStay = true;
        return result;
      },
      [&] { return std::pair<std::int64_t, std::int64_t>{found.restored_bytes, found.archive_bytes}; }, length);
  return afterLastArchive(afterArchives(outcome, found), end);
}

Outcome FileJob::test() {
  if (const Outcome opened = open(archiveLookup(path_)); opened != Outcome::DONE) return opened;
  std::int64_t length = 0;
  if (const Outcome read = announcedLength(length); read != Outcome::DONE) return read;
  ProgressBar bar(messages_, input_.name, length, settings_.progress);
  Series found;
  ArchiveEnd end;
  const zep::Options options = runOptions(settings_, bar);
  const Status result = testArchives(input_.fd, &options, &found, &end);
  if (result.code == ZEP_FAULT_CANCELLED) return Outcome::STOPPED;
  if (!result) return failed(input_.name, resultText(result));
  const Outcome outcome = afterLastArchive(afterArchives(Outcome::DONE, found), end);
  if (outcome == Outcome::DONE) tell("OK", std::nullopt);
  return outcome;
}

}  // namespace

Outcome runFileJob(const std::string& path, const JobSettings& settings) {
  FileJob job(path, settings);
  switch (settings.options.mode) {
    case Mode::COMPRESS: return job.compress();
    case Mode::RESTORE: return job.restore();
    case Mode::TEST: return job.test();
    case Mode::LIST: break;  // listing.h lists archives
  }
  return Outcome::FAILED;
}

}  // namespace zep::cli
