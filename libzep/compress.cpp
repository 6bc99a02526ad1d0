// Compressing through the public API. A file takes zep-up's fast paths
// (chunked counting and word-packed coding, on worker threads); a buffer
// takes the plain byte-by-byte passes, which the fast ones match bit for
// bit. Both write exactly the archive zep-up writes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "libzep/descriptor_io.h"

namespace zep {
namespace {

ParallelPlan planFor(std::int64_t length, int threads) {
  ParallelPlan plan = ParallelPlan::forLength(length);
  if (threads > 0) plan.threads = std::min(plan.threads, threads);
  return plan;
}

void setUp(CompressorRun& run) {
  run.bitValue = makeBitValue();
  initNodeTable(run.nodes);
}

// What the header and the records of the archive say, read off the codes.
ArchiveInfo infoOfCodes(const CompressorRun& run, std::int16_t root, std::int64_t length,
                        std::int64_t archiveBytes) {
  const ArchiveHeader header = makeArchiveHeader(length, run.codes, root);
  ArchiveInfo info;
  info.originalSize = header.originalSize;
  info.lastNode = header.lastNode;
  info.rootNode = header.rootNode;
  for (int v = 0; v < BYTE_VALUES; ++v) {
    if (run.nodes.byteCount[static_cast<std::size_t>(v)] <= COUNT_BIAS) continue;
    ++info.leafCount;
    info.treeDepth = std::max(info.treeDepth, run.codes.codeLength[static_cast<std::size_t>(v)] + 1);
  }
  info.archiveBytes = archiveBytes;
  return info;
}

// The input of a buffer's compression, read twice (counting, then coding),
// telling the observer how far each reading has come at every block.
class ObservedSource final : public ByteSource {
 public:
  ObservedSource(std::span<const std::uint8_t> input, RunContext& context) : memory_(input), context_(context) {}

  // The coding pass's progress block holds its figures.
  void followCoding(const ProgressReport& report) { report_ = &report; }

  std::size_t readSome(std::uint8_t* buffer, std::size_t size) override {
    context_.checkCancel();
    if (ProgressObserver* observer = context_.observer()) {
      if (!coding_ && read_ > 0) observer->counted(read_);
      if (coding_ && report_ != nullptr && report_->lastBytesDone() > 0) {
        observer->coded(report_->lastBytesDone(), report_->lastAfter());
      }
    }
    const std::size_t got = memory_.readSome(buffer, size);
    read_ += static_cast<std::int64_t>(got);
    return got;
  }

  void rewind() override {
    memory_.rewind();
    read_ = 0;
    coding_ = true;
  }

 private:
  MemorySource memory_;
  RunContext& context_;
  const ProgressReport* report_ = nullptr;
  std::int64_t read_ = 0;
  bool coding_ = false;
};

// The terminal of a console that never draws and never reads a key.
TerminalSettings silentTerminal() {
  TerminalSettings settings;
  settings.outputFd = -1;
  settings.inputFd = -1;
  return settings;
}

}  // namespace

Result compressFile(int inputFd, int archiveFd, const RunOptions& options, CompressionResult* written) {
  RunContext context(options);
  return guarded(context, [&]() -> Result {
    struct stat status {};
    if (::fstat(inputFd, &status) != 0) context.failWithErrno(errno);
    if (!S_ISREG(status.st_mode)) context.failWithErrno(S_ISDIR(status.st_mode) ? EISDIR : ESPIPE);
    const std::int64_t length = status.st_size;
    if (length < 1) return Result{Fault::INPUT_EMPTY, 0};
    checkInputLength(length);
    context.checkCancel();

    // The passes read with pread through a File, which closes what it holds.
    const int ownFd = ::fcntl(inputFd, F_DUPFD_CLOEXEC, 0);
    if (ownFd < 0) context.failWithErrno(errno);
    const File input(ownFd, std::string());
    CompressorRun run;
    setUp(run);
    const ParallelPlan plan = planFor(length, context.threads());
    ProgressObserver* observer = context.observer();

    // Counting, as countBytesFast counts, with the observer told instead of
    // the screen.
    std::int64_t countedShown = 0;
    const ByteCounts counts = countInParallel(input, length, plan, [&](std::int64_t counted) {
      context.checkCancel();
      if (observer != nullptr && counted > countedShown) observer->counted(counted);
      countedShown = std::max(countedShown, counted);
    });
    for (int v = 0; v < BYTE_VALUES; ++v) {
      auto& weight = run.nodes.weight[static_cast<std::size_t>(2 * v)];
      weight = static_cast<std::int32_t>(weight + static_cast<std::int64_t>(counts[static_cast<std::size_t>(v)]));
      run.nodes.byteCount[static_cast<std::size_t>(v)] = weight;
    }
    collectActive(run.nodes);
    const std::int16_t root = prepareCodes(run);
    context.checkCancel();

    // Header and records, gathered so that they reach the archive in one
    // write rather than one call per byte.
    DescriptorSink archive(archiveFd, context);
    BitStep bits;
    MemorySink front;
    const auto header = encodeHeader(makeArchiveHeader(length, run.codes, root));
    front.writeAll(header.data(), header.size());
    writeTree(run.nodes, run.bitValue, bits, front);
    archive.writeAll(front.bytes.data(), front.bytes.size());
    const auto directBytes = static_cast<std::int64_t>(front.bytes.size());

    // The coding pass as codeInputFast runs it: the codes continue the
    // record bits still pending, on the same worker plan as the counting.
    int maxLength = 1;
    const PackedCodeTable packed = packCodes(run.nodes, run.codes, maxLength);
    const auto pending = static_cast<unsigned>(bits.bitCount);
    BitContainer container;
    container.count = pending;
    if (pending != 0) container.bits = static_cast<std::uint64_t>(bits.bitAccumulator & 0xFF) << (64 - pending);
    std::int64_t bytesCoded = 0;
    std::int64_t archiveSoFar = directBytes;
    std::int64_t codedShown = 0;
    const EncodedInput encoded = encodeInParallel(
        input, length, packed, maxLength, plan, container, archive,
        [&](std::int64_t bytesDone, std::uint64_t codeBits) {
          bytesCoded = bytesDone;
          archiveSoFar = directBytes + static_cast<std::int64_t>((pending + codeBits) / 8);
        },
        [&] {
          context.checkCancel();
          if (observer != nullptr && bytesCoded > codedShown) observer->coded(bytesCoded, archiveSoFar);
          codedShown = std::max(codedShown, bytesCoded);
        });

    // The second reading must meet the bytes the first one counted, value
    // by value: a byte value without a code takes no bits at all, so a
    // changed file can keep the total of code bits.
    for (int v = 0; v < BYTE_VALUES; ++v) {
      const std::int32_t count = run.nodes.byteCount[static_cast<std::size_t>(v)];
      if (encoded.counts[static_cast<std::size_t>(v)] != static_cast<std::uint64_t>(count - COUNT_BIAS)) {
        return Result{Fault::INPUT_CHANGED, 0};
      }
    }
    const std::uint64_t codeBits = encoded.codeBits;

    // Completion: the pending bits in the high positions of one last byte,
    // or a whole zero byte when none are pending.
    const auto last = static_cast<std::uint8_t>(container.bits >> 56);
    archive.writeAll(&last, 1);
    const std::int64_t archiveBytes = directBytes + static_cast<std::int64_t>((pending + codeBits) / 8) + 1;
    if (observer != nullptr) observer->coded(length, archiveBytes);
    if (written != nullptr) {
      written->inputBytes = length;
      written->archiveBytes = archiveBytes;
      written->info = infoOfCodes(run, root, length, archiveBytes);
    }
    return Result{};
  });
}

Result compressBuffer(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& archive,
                      const RunOptions& options) {
  archive.clear();
  RunContext context(options);
  return guarded(context, [&]() -> Result {
    const auto length = static_cast<std::int64_t>(input.size());
    if (length < 1) return Result{Fault::INPUT_EMPTY, 0};
    checkInputLength(length);
    context.checkCancel();

    CompressorRun run;
    setUp(run);
    Console console(silentTerminal());
    ObservedSource source(input, context);
    InputBlockReader reader(source);
    ProgressReport report(console, length);
    source.followCoding(report);
    MemorySink sink;
    const std::int64_t archiveBytes =
        compressInput(run, reader, length, console, report, [&]() -> ByteSink& { return sink; });
    archive = std::move(sink.bytes);
    if (ProgressObserver* observer = context.observer()) observer->coded(length, archiveBytes);
    return Result{};
  });
}

}  // namespace zep
