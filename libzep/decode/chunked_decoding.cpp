// Rounds of chunks: reading their stream bytes, decoding their chunks on the
// crew, joining them in order and writing the restored bytes.
#include "decode/chunked_decoding.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <memory>
#include <vector>

#include "decode/stream_window.h"
#include "threads/decode_crew.h"

namespace zep {
namespace {

// The shape of a round, worked out from the geometry and the tree.
struct RoundPlan {
  std::uint64_t chunkBits = 0;
  std::uint32_t recordBits = 0;
  std::uint32_t chunkRoom = 0;   // codes a chunk's decoder may store
  std::uint32_t bridgeRoom = 0;  // codes a join may put in front of them
  std::size_t chunkStride = 0;   // bytes of output per chunk
  int chunksPerRound = 0;
  std::size_t inputBytes = 0;    // stream bytes a round needs, without the pad
};

// The smallest chunk: a code that starts before a chunk's end ends within
// MAX_CODE_BITS - 1 bits of it, and the noted starts and the walk that meets
// them (at most recordBits + MAX_CODE_BITS - 1 bits past the chunk's start)
// stay well inside the chunk, so that each join starts in its own chunk.
constexpr std::uint64_t MIN_CHUNK_BITS = 4 * MAX_CODE_BITS;

RoundPlan planRounds(const ChunkGeometry& geometry, const SyncAnalysis& shape) {
  RoundPlan plan;
  const auto step = static_cast<std::uint64_t>(std::max(shape.codeLengthStep, 1));
  const auto shortest = static_cast<std::uint64_t>(std::max(shape.minCodeLength, 1));
  // A run from a chunk's first bit to the first boundary at or past its end
  // takes at most chunkBits + MAX_CODE_BITS - 1 bits, so at most that over
  // the shortest code length, plus one, codes.
  std::uint64_t room = std::max<std::uint64_t>(geometry.chunkCodes, 16);
  std::uint64_t bits = (room - 1) * shortest - (MAX_CODE_BITS - 1);
  if (room * shortest < MIN_CHUNK_BITS + MAX_CODE_BITS + shortest) {
    bits = MIN_CHUNK_BITS;
    room = (bits + MAX_CODE_BITS - 1) / shortest + 1;
  }
  plan.chunkBits = std::max(bits / step * step, (MIN_CHUNK_BITS + step - 1) / step * step);
  plan.chunkRoom = static_cast<std::uint32_t>((plan.chunkBits + MAX_CODE_BITS - 1) / shortest + 1);
  plan.recordBits = static_cast<std::uint32_t>(std::min<std::uint64_t>(MAX_RECORD_BITS, plan.chunkBits / 2));
  plan.bridgeRoom = plan.recordBits + 8;
  plan.chunkStride = (plan.bridgeRoom + plan.chunkRoom + RUN_OUT_SLACK + 63) / 64 * 64;
  plan.chunksPerRound = std::max(geometry.chunksPerRound, 1);
  // From the byte before the one that holds the round's first bit (the
  // first round starts with the stream's first byte) to the end of the last
  // code that starts before the round's end.
  plan.inputBytes = (16 + plan.chunkBits * static_cast<std::uint64_t>(plan.chunksPerRound) + MAX_CODE_BITS + 7) / 8;
  return plan;
}

// The stream bytes of a round are a window of their own. Two: one round's
// are read while the round before is decoded.
constexpr int INPUTS = 2;

// What a round's decoders found, and its restored bytes. Three: while one
// round's bytes are being written, the next is joined and the one after it
// decoded.
struct RoundOutput {
  std::int64_t number = -1;
  int chunks = 0;                // chunks that start before the end of the stream
  std::unique_ptr<std::uint8_t[]> bytes;
  std::vector<RunResult> runs;
  std::vector<StartRecord> records;
  std::vector<BytePiece> pieces;  // what the join kept, to be written
  std::uint64_t keptBytes = 0;
};
constexpr int OUTPUTS = 3;
// The crew's slots: one per output for the decoding, one for the writing.
constexpr int WRITE_SLOT = OUTPUTS;
static_assert(OUTPUTS + 1 <= DecodeCrew::SLOTS, "a crew slot for each output and one for the writes");

// Chunks decoded side by side in one task of the crew.
constexpr int CHUNKS_PER_TASK = MAX_SIDE_BY_SIDE;

enum class Joined { GO_ON, FINISHED, FAULT };

class ChunkEngine {
 public:
  ChunkEngine(const StreamDecodeJob& job, ByteSink& restored)
      : job_(job),
        tables_{*job.table, job.tree},
        plan_(planRounds(job.geometry, job.shape)),
        restored_(restored),
        inputs_{StreamWindow(plan_.inputBytes), StreamWindow(plan_.inputBytes)} {
    for (RoundOutput& output : outputs_) {
      output.bytes.reset(new std::uint8_t[plan_.chunkStride * static_cast<std::size_t>(plan_.chunksPerRound)]);
      output.runs.resize(static_cast<std::size_t>(plan_.chunksPerRound));
      output.records.resize(static_cast<std::size_t>(plan_.chunksPerRound));
    }
    bridge_.resize(plan_.bridgeRoom);
    nextBoundary_ = job.firstCodeBit;
  }

  ChunkedDecoding run(const PassControl& control) {
    result_.result = decodeRounds(control);
    // A failed read looks like the end of the stream to the rounds, and what
    // they made of it does not count.
    if (job_.stream->error() != 0 && result_.result.fault != Fault::CANCELLED) {
      result_.result = ioFailure(job_.stream->error());
    }
    return result_;
  }

 private:
  Result decodeRounds(const PassControl& control) {
    DecodeCrew crew(job_.threads - 1, [this](int slot, int task) {
      if (slot == WRITE_SLOT) {
        writeOut();
      } else {
        decodeGroup(outputs_[static_cast<std::size_t>(slot)], task);
      }
    });
    startRound(crew, 0);
    bool nextStarted = roundExists(1);
    if (nextStarted) startRound(crew, 1);
    for (std::int64_t number = 0;; ++number) {
      const int slot = static_cast<int>(number % OUTPUTS);
      RoundOutput& output = outputs_[static_cast<std::size_t>(slot)];
      crew.complete(slot);
      const Joined joined = join(output);
      // The round before goes to the sink first; then this one is written
      // while the next rounds are read, decoded and joined.
      if (const Result written = finishWriting(crew, control); !written) return written;
      writing_ = &output;
      crew.publish(WRITE_SLOT, 1, true);
      if (joined != Joined::GO_ON || !nextStarted) {
        if (const Result written = finishWriting(crew, control); !written) return written;
        if (joined == Joined::FINISHED) return {};
        // Without a next round the stream ended before the last code.
        return Result{joined == Joined::FAULT ? fault_ : Fault::CUT_OFF, 0};
      }
      nextStarted = roundExists(number + 2);
      if (nextStarted) startRound(crew, number + 2);
    }
  }

  // Reads round `number` and hands its chunks to the crew. Its output was
  // last used by round number - 3, and its input by round number - 2: both
  // are done with.
  void startRound(DecodeCrew& crew, std::int64_t number) {
    RoundOutput& output = outputs_[static_cast<std::size_t>(number % OUTPUTS)];
    output.number = number;
    output.chunks = load(inputOf(number), number);
    crew.publish(static_cast<int>(number % OUTPUTS), (output.chunks + CHUNKS_PER_TASK - 1) / CHUNKS_PER_TASK);
  }

  StreamWindow& inputOf(std::int64_t number) { return inputs_[static_cast<std::size_t>(number % INPUTS)]; }

  // The write task: on a worker, or on the calling thread when none takes it.
  // A failed write (a full disk) stays in the sink; the calling thread ends
  // the run with it.
  void writeOut() { restored_.writePieces(writing_->pieces.data(), writing_->pieces.size()); }

  // Waits for the round being written, reports it and looks at the cancel flag.
  Result finishWriting(DecodeCrew& crew, const PassControl& control) {
    if (writing_ == nullptr) return {};
    crew.complete(WRITE_SLOT);
    const std::uint64_t kept = std::exchange(writing_, nullptr)->keptBytes;
    if (const int error = restored_.error(); error != 0) return ioFailure(error);
    written_ += static_cast<std::int64_t>(kept);
    control.restored(written_);
    control.pieceDone();
    if (control.cancelled()) return CANCELLED_RESULT;
    return {};
  }

  std::uint64_t chunkStart(std::int64_t chunk) const {
    return job_.firstCodeBit + static_cast<std::uint64_t>(chunk) * plan_.chunkBits;
  }

  std::int64_t firstChunkOf(std::int64_t number) const { return number * plan_.chunksPerRound; }

  // Whether round `number` has a chunk that starts before the stream's end
  // (while the end is not known, it may).
  bool roundExists(std::int64_t number) const {
    return !ended_ || chunkStart(firstChunkOf(number)) < readUpTo_ * 8;
  }

  // Reads round `number`'s stream bytes into `input` and returns how many of
  // its chunks start before the end of the stream: the bytes it shares with
  // the round before (whose input is the other one) are copied from there,
  // the rest come from the stream.
  int load(StreamWindow& input, std::int64_t number) {
    const StreamWindow& before = inputOf(number + 1);
    // The stream is read from its first byte on, even where the codes start
    // with its second.
    input.startAt(std::min<std::uint64_t>(chunkStart(firstChunkOf(number)) / 8, readUpTo_), before);
    if (!ended_) ended_ = !input.fill(*job_.stream);
    readUpTo_ = input.endByte();
    int chunks = 0;
    const std::uint64_t endBit = readUpTo_ * 8;
    while (chunks < plan_.chunksPerRound && (!ended_ || chunkStart(firstChunkOf(number) + chunks) < endBit)) ++chunks;
    return chunks;
  }

  RunTask chunkTask(RoundOutput& output, int chunk) {
    const std::int64_t global = firstChunkOf(output.number) + chunk;
    const std::uint64_t base = inputOf(output.number).baseByte() * 8;
    RunTask task;
    task.startBit = chunkStart(global) - base;
    task.goalBit = chunkStart(global + 1) - base;
    task.out = chunkOutput(output, chunk);
    task.room = plan_.chunkRoom;
    // The first chunk starts on the first code: it is in step from its start.
    if (global != 0) {
      task.record = &output.records[static_cast<std::size_t>(chunk)];
      task.recordBits = plan_.recordBits;
    }
    return task;
  }

  // The bit after `codes` true codes from the boundary `bit`.
  std::uint64_t lastCodeEnd(StreamSpan span, std::uint64_t bit, std::uint64_t codes) const {
    for (std::uint64_t k = 0; k < codes; ++k) bit = decodeOneCode(tables_, span, bit).endBit;
    return bit;
  }

  // Tells job.end where the last code ended (`bit`, in the bits of `input`)
  // and the bytes read past the archive. Those lie in `input` and, when the
  // round after it was read, in the other input, which starts at or before
  // the end of this one.
  void noteEnd(const StreamWindow& input, std::uint64_t bit) {
    StreamEnd& end = *job_.end;
    end.endBit = input.baseByte() * 8 + bit;
    end.after.clear();
    const StreamWindow& other = &input == &inputs_[0] ? inputs_[1] : inputs_[0];
    std::uint64_t next = streamBytesThrough(end.endBit);
    for (const StreamWindow* holder : {&input, &other}) {
      if (next >= readUpTo_ || next < holder->baseByte() || next >= holder->endByte()) continue;
      holder->appendBytesFrom(next, end.after);
      next = holder->endByte();
    }
  }

  std::uint8_t* chunkOutput(RoundOutput& output, int chunk) const {
    return output.bytes.get() + plan_.chunkStride * static_cast<std::size_t>(chunk) + plan_.bridgeRoom;
  }

  // A task of the crew: the chunks of one group, side by side.
  void decodeGroup(RoundOutput& output, int group) {
    const int first = group * CHUNKS_PER_TASK;
    const int count = std::min(CHUNKS_PER_TASK, output.chunks - first);
    std::array<RunTask, CHUNKS_PER_TASK> tasks;
    for (int k = 0; k < count; ++k) tasks[static_cast<std::size_t>(k)] = chunkTask(output, first + k);
    decodeRunsSideBySide(tables_, inputOf(output.number).span(), tasks.data(),
                         output.runs.data() + first, count);
  }

  // Notes restored bytes to be written with the round's others.
  void keep(RoundOutput& output, const std::uint8_t* bytes, std::uint64_t count) {
    if (count == 0) return;
    output.pieces.push_back(BytePiece{bytes, static_cast<std::size_t>(count)});
    output.keptBytes += count;
    done_ += static_cast<std::int64_t>(count);
  }

  // Joins the round's chunks to the codes before them and notes their
  // restored bytes, to be written in one go: one call per piece would cost
  // the system more than the decoding.
  Joined join(RoundOutput& output) {
    output.pieces.clear();
    output.keptBytes = 0;
    return joinChunks(output, inputOf(output.number));
  }

  Joined joinChunks(RoundOutput& output, const StreamWindow& input) {
    const StreamSpan span = input.span();
    const std::uint64_t base = input.baseByte() * 8;
    for (int chunk = 0; chunk < plan_.chunksPerRound; ++chunk) {
      if (done_ == job_.codes) return Joined::FINISHED;
      if (chunk >= output.chunks) {
        // The next code would start at or past the end of the stream.
        fault_ = Fault::CUT_OFF;
        return Joined::FAULT;
      }
      const std::int64_t global = firstChunkOf(output.number) + chunk;
      const RunTask task = chunkTask(output, chunk);
      RunResult run = output.runs[static_cast<std::size_t>(chunk)];
      std::uint32_t from = 0;
      std::uint32_t bridged = 0;
      // The true boundary the run's codes from the `from`th on start at.
      std::uint64_t runFrom = task.startBit;
      if (global != 0) {
        const StartRecord& record = output.records[static_cast<std::size_t>(chunk)];
        // True codes from the boundary the chunk before ended on, until one
        // ends where this chunk's decoder also started a code.
        std::uint64_t bit = nextBoundary_ - base;
        for (;;) {
          const std::uint64_t offset = bit - task.startBit;
          if (bit >= task.startBit && record.startsAt(offset)) {
            from = record.codesBefore(offset);
            runFrom = bit;
            ++result_.joinedInStep;
            break;
          }
          if (done_ + bridged == job_.codes) {
            run = RunResult{bit, 0, Fault::NONE};
            runFrom = bit;
            break;
          }
          if (bridged == plan_.bridgeRoom || bit >= task.startBit + record.known) {
            // Out of step all through the noted bits: decode the chunk
            // again, from the true boundary.
            RunTask again = task;
            again.startBit = bit;
            again.record = nullptr;
            run = decodeRun(tables_, span, again);
            runFrom = bit;
            ++result_.decodedAgain;
            break;
          }
          const SingleCode code = decodeOneCode(tables_, span, bit);
          if (code.fault != Fault::NONE) {
            std::memcpy(task.out - bridged, bridge_.data(), bridged);
            keep(output, task.out - bridged, bridged);
            fault_ = code.fault;
            return Joined::FAULT;
          }
          bridge_[bridged++] = code.value;
          bit = code.endBit;
        }
      }
      std::uint8_t* out = task.out + from - bridged;
      std::memcpy(out, bridge_.data(), bridged);
      const std::uint64_t wanted = static_cast<std::uint64_t>(job_.codes - done_);
      const std::uint64_t fromRun = std::min<std::uint64_t>(run.codes - from, wanted - bridged);
      keep(output, out, bridged + fromRun);
      if (done_ == job_.codes) {
        if (job_.end != nullptr) {
          // The run went on past the last code only when it took more codes.
          const bool runEndsThere = fromRun == run.codes - from;
          noteEnd(input, runEndsThere ? run.endBit : lastCodeEnd(span, runFrom, fromRun));
        }
        return Joined::FINISHED;
      }
      if (run.fault != Fault::NONE) {
        fault_ = run.fault;
        return Joined::FAULT;
      }
      nextBoundary_ = base + run.endBit;
    }
    return Joined::GO_ON;
  }

  const StreamDecodeJob& job_;
  const DecodeTables tables_;
  const RoundPlan plan_;
  ByteSink& restored_;
  std::array<StreamWindow, INPUTS> inputs_;
  std::array<RoundOutput, OUTPUTS> outputs_;
  std::vector<std::uint8_t> bridge_;
  // The round being written, and the bytes written.
  RoundOutput* writing_ = nullptr;
  std::int64_t written_ = 0;
  // The true code boundary the next chunk's join starts from, in stream bits,
  // and the codes joined so far.
  std::uint64_t nextBoundary_ = 0;
  std::int64_t done_ = 0;
  Fault fault_ = Fault::NONE;
  ChunkedDecoding result_;
  // Stream bytes read so far, and whether the stream has ended.
  std::uint64_t readUpTo_ = 0;
  bool ended_ = false;
};

}  // namespace

ChunkedDecoding decodeStreamInChunks(const StreamDecodeJob& job, ByteSink& restored, const PassControl& control) {
  ChunkEngine engine(job, restored);
  return engine.run(control);
}

}  // namespace zep
