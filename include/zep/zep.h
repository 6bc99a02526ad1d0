// libzep: the ZeP archive format and its coders, for any program.
//
// An archive is an 8-byte little-endian header (the restored length, the
// last tree record's index, the root record's index), then one bit stream,
// most significant bit first: the code tree as node records, the code of
// every input byte, and zero bits that complete the last byte; docs/format.md
// describes it bit by bit, with a worked example. The library writes archives
// bit for bit as zep-up does and restores every archive zep-up writes; a file
// that is no valid archive is refused with a Fault before any restored byte
// is handed out as complete.
//
// Nothing here prints, exits or throws for an expected outcome: every call
// returns a Result, also when memory runs out on any of the threads it
// uses (Fault::NO_MEMORY). Files are passed as open descriptors, so that the
// caller decides where bytes come from and go to (a temporary file, a pipe)
// and keeps the files' safety in its own hands.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

// Everything declared here is the library's exported interface; the shared
// library hides all else.
#pragma GCC visibility push(default)

namespace zep {

// What went wrong, as a value. The archive faults name what a damaged
// archive or another kind of file claims; the others are the run's own.
enum class Fault : std::uint8_t {
  NONE = 0,
  // The archive.
  SHORT_HEADER,     // shorter than its 8-byte header
  SIZE_OUT_OF_RANGE,  // announces no bytes to restore (originalSize < 1)
  NODE_COUNT,       // lastNode outside 1..510
  ROOT_RANGE,       // rootNode outside 0..lastNode
  CHILD_RANGE,      // a record names a record that is not there
  NOT_ONE_TREE,     // the records do not form one tree
  LEAF_ROOT,        // the root record is a leaf
  ABSENT_CHILD,     // a code leads to a missing branch
  CUT_OFF,          // the file ends before its last code
  // The input to compress.
  INPUT_TOO_LONG,   // more than MAX_INPUT_BYTES ("Overflow")
  INPUT_EMPTY,      // nothing to compress
  TREE_TOO_DEEP,    // a code would need more than 41 bits
  INPUT_CHANGED,    // the input changed between counting and coding
  // The run.
  IO,               // a system call failed: Result::error holds its errno
  CANCELLED,        // the cancel flag was raised
  NO_MEMORY,        // memory (or a thread the run could not do without) ran out
};

// One line in the user's terms, for messages ("Not a valid archive: ...").
std::string_view faultMessage(Fault fault);

struct [[nodiscard]] Result {
  Fault fault = Fault::NONE;
  int error = 0;  // errno, with Fault::IO
  bool ok() const { return fault == Fault::NONE; }
  explicit operator bool() const { return ok(); }
};

inline constexpr std::int64_t MAX_INPUT_BYTES = 2147483647LL - 256;

// Told how far a run has come, on the calling thread, at the moments a
// progress display may be redrawn (not for every byte). Every figure only
// grows.
class ProgressObserver {
 public:
  virtual ~ProgressObserver() = default;
  // Compressing: input bytes counted so far (first read of the input).
  virtual void counted(std::int64_t bytesCounted) { (void)bytesCounted; }
  // Compressing: input bytes coded so far, and the archive's length up to
  // them (header, records and whole code bytes).
  virtual void coded(std::int64_t bytesCoded, std::int64_t archiveBytes) {
    (void)bytesCoded;
    (void)archiveBytes;
  }
  // Restoring or testing: bytes restored so far.
  virtual void restored(std::int64_t bytesRestored) { (void)bytesRestored; }
};

// How a run may go: who hears of its progress, what stops it, how many
// threads it may use (0: as many as the process has cores; never more).
struct RunOptions {
  ProgressObserver* observer = nullptr;
  const std::atomic<bool>* cancel = nullptr;  // checked between steps and pieces of work
  int threads = 0;
  // The library starts the disk writes of a file output (compressFile,
  // restoreFile, restoreArchives) as it writes it, a few MiB at a time, so
  // that the caller's final fsync has little left to do. For an output that
  // will be synced; a pipe or a device is written as without it.
  bool startWriteback = false;
};

// What the header and the tree records of an archive say, checked.
struct ArchiveInfo {
  std::int32_t originalSize = 0;
  std::int16_t lastNode = 0;
  std::int16_t rootNode = 0;
  int leafCount = 0;    // byte values with a code
  int treeDepth = 0;    // the longest code, in bits
  std::int64_t archiveBytes = 0;  // the archive's length, when known
};

// What a compression wrote.
struct CompressionResult {
  std::int64_t inputBytes = 0;
  std::int64_t archiveBytes = 0;
  ArchiveInfo info;
};

// Compresses the regular file open at inputFd (read from its start with
// pread; its length is taken once) into archiveFd, written from its current
// position in order (a pipe will do). 1 to MAX_INPUT_BYTES bytes.
Result compressFile(int inputFd, int archiveFd, const RunOptions& options = {},
                    CompressionResult* written = nullptr);
// The same archive from bytes in memory.
Result compressBuffer(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& archive,
                      const RunOptions& options = {});

// Restores the archive read from archiveFd (in order from its current
// position; a pipe will do) into outputFd. On a fault, some bytes may have
// reached outputFd: write to a file that takes its place only on success.
Result restoreFile(int archiveFd, int outputFd, const RunOptions& options = {},
                   ArchiveInfo* info = nullptr);
Result restoreBuffer(std::span<const std::uint8_t> archive, std::vector<std::uint8_t>& restored,
                     const RunOptions& options = {});

// Reads and checks the header and the tree records, without decoding.
Result readArchiveInfo(int archiveFd, ArchiveInfo& info);
Result readArchiveInfo(std::span<const std::uint8_t> archive, ArchiveInfo& info);
// Decodes everything and checks it, writing nothing.
Result testArchive(int archiveFd, const RunOptions& options = {}, ArchiveInfo* info = nullptr);

// What a run over archives that follow one another in one stream found
// (`cat a.zep b.zep`). An archive's length is exact, from a pipe as well:
// the codes end in its last byte, whose bits after them are zero, or in the
// byte before it when they end on a byte boundary.
struct ArchiveSeries {
  std::int64_t archives = 0;       // whole archives restored (or tested)
  std::int64_t restoredBytes = 0;  // their original sizes together
  std::int64_t archiveBytes = 0;   // their lengths together
  // Bytes after the last archive that begin no archive (their header or
  // tree records fail the checks, or they are fewer than a header): left
  // alone, the run still succeeds. The caller decides whether to warn.
  std::int64_t trailingBytes = 0;
};

// Restores every archive read from archiveFd (from its current position to
// its end; a pipe will do) into outputFd, one after the other. The first
// archive's faults are those of restoreFile; after it, bytes that begin no
// archive are counted in trailingBytes, and an archive whose header and
// tree pass the checks but whose codes do not is a fault. `found` is
// filled also on a fault. restoreFile reads the first archive only.
Result restoreArchives(int archiveFd, int outputFd, const RunOptions& options = {}, ArchiveSeries* found = nullptr);
Result restoreArchives(std::span<const std::uint8_t> archives, std::vector<std::uint8_t>& restored,
                       const RunOptions& options = {}, ArchiveSeries* found = nullptr);
// The same checks as restoreArchives, writing nothing.
Result testArchives(int archiveFd, const RunOptions& options = {}, ArchiveSeries* found = nullptr);

// The cores this process may run on: the machine's count, narrowed by the
// CPU affinity it was started with (taskset, a container's cpuset). At least
// 1. No call of the library runs on more threads; a program that runs work
// side by side should hold itself to it too.
unsigned usableCores();

// The library's version, "2.0".
std::string_view version();

}  // namespace zep

#pragma GCC visibility pop
