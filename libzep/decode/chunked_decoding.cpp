// SPDX-License-Identifier: MIT
// Rounds of chunks: reading their stream bytes, decoding their chunks on a
// worker pool, joining them in order and writing the restored bytes.
#include "decode/chunked_decoding.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <utility>
#include <vector>

#include "decode/chunk_join.h"
#include "decode/stream_window.h"
#include "threads/ordered_chunks.h"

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

// The stream bytes of a round, read at once. Three: while the calling
// thread joins the chunks of one, the helpers decode those of the next two.
struct RoundInput {
  explicit RoundInput(std::size_t capacity) : window(capacity) {}

  StreamWindow window;
  int chunks = 0;  // chunks that start before the end of the stream

  StreamSpan span() const { return window.span(); }
};
constexpr int INPUTS = 3;
// Chunks whose restored bytes are held, in rounds: one more than the inputs
// hold, so that a round read as soon as the joins free its input can be
// decoded while the round three before it is still being written (with as
// many as the inputs, its decoding waited for that write on every round).
constexpr int OUTPUT_ROUNDS = INPUTS + 1;

// Chunks decoded side by side in one task: the unit a thread takes.
constexpr int CHUNKS_PER_TASK = MAX_SIDE_BY_SIDE;

enum class Joined { GO_ON, FINISHED, FAULT };

// The rounds' pipeline, on the scheduler of ordered chunks
// (threads/ordered_chunks.h), whose chunks are its tasks: a few chunks of a
// round, decoded side by side. A task is released once its round has been
// read, and its room is free once the restored bytes held in its chunks'
// places have been written. The calling thread reads the rounds ahead
// (behind its joins: a round's input is free once the round before it in
// the same input is joined), joins the chunks of each task handed over in
// order, and queues each round's restored bytes, once all its chunks are
// joined, as a batch to be written: by the first helper that looks for work
// while no other writes (a thread of its own for the writes slept and woke
// once a round, and those wake-ups held the room for the next rounds back),
// by the calling thread itself when it waits for room and no helper writes,
// and by it alone without helpers. What the last round kept is written once
// the run is over, and every round is reported once written, in order, on
// the calling thread, with a look at the cancel flag.
class ChunkEngine {
 public:
  ChunkEngine(const StreamDecodeJob& job, ByteSink& restored)
      : job_(job),
        tables_{*job.table, job.tree},
        plan_(planRounds(job.geometry, job.shape)),
        restored_(restored),
        tasksPerRound_((plan_.chunksPerRound + CHUNKS_PER_TASK - 1) / CHUNKS_PER_TASK),
        heldChunks_(static_cast<std::int64_t>(plan_.chunksPerRound) * OUTPUT_ROUNDS) {
    inputs_.reserve(INPUTS);
    for (int k = 0; k < INPUTS; ++k) inputs_.emplace_back(plan_.inputBytes);
    const auto held = static_cast<std::size_t>(heldChunks_);
    outputs_.reset(new std::uint8_t[plan_.chunkStride * held]);
    runs_.resize(held);
    records_.resize(held);
    caller_.bridge.resize(plan_.bridgeRoom);
    // A join keeps one piece a chunk: with room for a round's, the
    // hand-overs never allocate.
    const auto pieces = static_cast<std::size_t>(plan_.chunksPerRound);
    caller_.keptPieces.reserve(pieces);
    for (std::vector<BytePiece>& round : shared_.roundPieces) round.reserve(pieces);
    caller_.nextBoundary = job.firstCodeBit;
  }

  ChunkedDecoding run(const PassControl& control) {
    caller_.result.result = decodeAll(control);
    // A failed read looks like the end of the stream to the rounds, and what
    // they made of it does not count.
    if (job_.stream->error() != 0 && caller_.result.result.fault != Fault::CANCELLED) {
      caller_.result.result = ioFailure(job_.stream->error());
    }
    return caller_.result;
  }

 private:
  Result decodeAll(const PassControl& control) {
    readAhead(0);
    OrderedChunks::Plan plan;
    plan.threads = job_.threads;
    plan.chunks = caller_.noMoreRounds ? releasedTasks() : OrderedChunks::UNKNOWN;
    plan.window = tasksPerRound_ * OUTPUT_ROUNDS;
    plan.maxHandOver = tasksPerRound_;
    // The calling thread's own tasks never keep the joins of the round it
    // waits for waiting on a task of a later round.
    plan.callerReach = tasksPerRound_;
    plan.released = releasedTasks();
    plan.deliver = [this](std::int64_t round) { writeRound(round); };
    plan.deliverySlots = OUTPUT_ROUNDS;
    OrderedChunks tasks(std::move(plan), [this](int, std::int64_t task, const OrderedChunks::Pause&) {
      decodeTask(task);
      return 0;
    });
    scheduler_ = &tasks;
    const Result joined = tasks.run([&](std::int64_t first, std::int64_t count) {
      return joinTasks(control, first, count);
    });
    scheduler_ = nullptr;
    if (!joined) return joined;
    return writeLastRound(control);
  }

  std::int64_t releasedTasks() const { return caller_.roundsRead * tasksPerRound_; }

  // Joins the chunks of the tasks handed over, and queues each round whose
  // chunks are all joined to be written. Once the codes are all joined or a
  // fault is met, no more tasks are handed over.
  Result joinTasks(const PassControl& control, std::int64_t first, std::int64_t count) {
    for (std::int64_t task = first; task < first + count; ++task) {
      const std::int64_t round = roundOfTask(task);
      const std::int64_t firstChunk = firstChunkOfTask(task);
      const std::int64_t endChunk = std::min<std::int64_t>(firstChunk + CHUNKS_PER_TASK, firstChunkOf(round + 1));
      for (std::int64_t chunk = firstChunk; chunk < endChunk; ++chunk) {
        if (!chunkExists(chunk)) {
          // The next code would start at or past the end of the stream.
          caller_.fault = Fault::CUT_OFF;
          caller_.joined = Joined::FAULT;
        } else if (caller_.done == job_.codes) {
          caller_.joined = Joined::FINISHED;
        } else {
          caller_.joined = joinChunk(chunk);
        }
        if (caller_.joined != Joined::GO_ON) {
          scheduler_->endAt(task + 1);
          return {};
        }
      }
      if (firstChunkOfTask(task + 1) == firstChunkOf(round + 1)) {
        if (const Result handed = handOverRound(control, round); !handed) return handed;
        readAhead(firstChunkOf(round + 1));
      }
    }
    return {};
  }

  std::int64_t roundOfTask(std::int64_t task) const { return task / tasksPerRound_; }
  std::int64_t firstChunkOfTask(std::int64_t task) const {
    return firstChunkOf(roundOfTask(task)) + task % tasksPerRound_ * CHUNKS_PER_TASK;
  }

  // A task: up to CHUNKS_PER_TASK chunks of one round, side by side.
  void decodeTask(std::int64_t task) {
    const std::int64_t round = roundOfTask(task);
    const std::int64_t first = firstChunkOfTask(task);
    const int roundChunks = inputOf(round).chunks;
    const int count = std::min<int>(CHUNKS_PER_TASK, static_cast<int>(firstChunkOf(round) + roundChunks - first));
    if (count <= 0) return;  // past the stream's last chunk
    std::array<RunTask, CHUNKS_PER_TASK> tasks;
    std::array<RunResult, CHUNKS_PER_TASK> runs;
    for (int k = 0; k < count; ++k) tasks[static_cast<std::size_t>(k)] = chunkTask(first + k);
    decodeRunsSideBySide(tables_, inputOf(round).span(), tasks.data(), runs.data(), count);
    for (int k = 0; k < count; ++k) runs_[heldIndex(first + k)] = runs[static_cast<std::size_t>(k)];
  }

  // Reads the rounds ahead of the one `chunk` is in, as far as the inputs
  // go, and lets their tasks be taken; once the stream has no more rounds,
  // there are no more tasks.
  void readAhead(std::int64_t chunk) {
    const std::int64_t joining = chunk / plan_.chunksPerRound;
    while (!caller_.noMoreRounds && caller_.roundsRead < joining + INPUTS) {
      if (!roundExists(caller_.roundsRead)) {
        caller_.noMoreRounds = true;
        if (scheduler_ != nullptr) scheduler_->endAt(releasedTasks());
        return;
      }
      load(caller_.roundsRead);
      ++caller_.roundsRead;
      if (scheduler_ != nullptr) scheduler_->release(releasedTasks());
    }
  }

  // Whether `chunk` starts before the stream's end; its round has been
  // read when it does.
  bool chunkExists(std::int64_t chunk) const {
    const std::int64_t round = chunk / plan_.chunksPerRound;
    return round < caller_.roundsRead && chunk - firstChunkOf(round) < inputOf(round).chunks;
  }

  std::size_t roundIndex(std::int64_t round) const { return static_cast<std::size_t>(round % OUTPUT_ROUNDS); }

  // Queues what the joins kept of round `round` to be written. Its pieces
  // and count take the places of the round OUTPUT_ROUNDS before it, which
  // must be written and reported first.
  Result handOverRound(const PassControl& control, std::int64_t round) {
    if (!scheduler_->awaitDelivered(round - OUTPUT_ROUNDS + 1)) return {};  // the run's failure says why
    if (const Result reported = reportWritten(control, scheduler_->delivered()); !reported) return reported;
    keepRound(round);
    shared_.roundPieces[roundIndex(round)].swap(caller_.keptPieces);
    caller_.keptPieces.clear();
    if (!scheduler_->queueDelivery((round + 1) * tasksPerRound_)) return {};
    return reportWritten(control, scheduler_->delivered());
  }

  void keepRound(std::int64_t round) {
    caller_.roundBytes[roundIndex(round)] = std::exchange(caller_.keptBytes, 0);
    caller_.roundsHanded = round + 1;
  }

  // The writer's part (the scheduler's delivery): after a failed write
  // nothing more is written, and the calling thread ends the run with the
  // failure once it reports that round.
  void writeRound(std::int64_t round) {
    std::vector<BytePiece>& pieces = shared_.roundPieces[roundIndex(round)];
    restored_.writePieces(pieces.data(), pieces.size());
    noteWriteError(round);
    pieces.clear();
  }

  // Once the run is over: writes what the joins kept since the last round
  // handed over, the bytes before a fault or the end, and reports them.
  Result writeLastRound(const PassControl& control) {
    if (caller_.joined == Joined::GO_ON) {
      // Every chunk of the stream joined, and codes still missing.
      caller_.fault = Fault::CUT_OFF;
      caller_.joined = Joined::FAULT;
    }
    // The rounds written before it are reported first: its count takes
    // the place of the round OUTPUT_ROUNDS before it.
    const std::int64_t round = caller_.roundsHanded;
    if (const Result reported = reportWritten(control, round); !reported) return reported;
    restored_.writePieces(caller_.keptPieces.data(), caller_.keptPieces.size());
    caller_.keptPieces.clear();
    noteWriteError(round);
    keepRound(round);
    if (const Result reported = reportWritten(control, caller_.roundsHanded); !reported) return reported;
    if (caller_.joined == Joined::FAULT) return Result{caller_.fault, 0};
    return {};
  }

  // Keeps the first failed write's errno and round.
  void noteWriteError(std::int64_t round) {
    if (const int error = restored_.error(); error != 0 && shared_.writeError.load() == 0) {
      shared_.writeError.store(error);
      shared_.failedRound.store(round);
    }
  }

  // Reports the rounds written since the last report, up to one whose write
  // failed: what the observer hears is what was written before the failure.
  Result reportWritten(const PassControl& control, std::int64_t written) {
    for (; caller_.roundsReported < written; ++caller_.roundsReported) {
      if (caller_.roundsReported == shared_.failedRound.load()) return ioFailure(shared_.writeError.load());
      caller_.written += static_cast<std::int64_t>(caller_.roundBytes[roundIndex(caller_.roundsReported)]);
      control.restored(caller_.written);
      control.pieceDone();
      if (control.cancelled()) return CANCELLED_RESULT;
    }
    return {};
  }

  std::uint64_t chunkStart(std::int64_t chunk) const {
    return job_.firstCodeBit + static_cast<std::uint64_t>(chunk) * plan_.chunkBits;
  }

  std::int64_t firstChunkOf(std::int64_t number) const { return number * plan_.chunksPerRound; }

  std::size_t heldIndex(std::int64_t chunk) const { return static_cast<std::size_t>(chunk % heldChunks_); }

  // Whether round `number` has a chunk that starts before the stream's end
  // (while the end is not known, it may).
  bool roundExists(std::int64_t number) const {
    return !caller_.ended || chunkStart(firstChunkOf(number)) < caller_.readUpTo * 8;
  }

  RoundInput& inputOf(std::int64_t number) { return inputs_[static_cast<std::size_t>(number % INPUTS)]; }
  const RoundInput& inputOf(std::int64_t number) const { return inputs_[static_cast<std::size_t>(number % INPUTS)]; }

  // Reads round `number`'s stream bytes into its input and notes how many
  // of its chunks start before the end of the stream: the bytes it shares
  // with the round before are copied from there, the rest come from the
  // stream.
  void load(std::int64_t number) {
    RoundInput& input = inputOf(number);
    // The stream is read from its first byte on, even where the codes start
    // with its second.
    // Round 0 starts from the (empty) window of the round before it.
    const RoundInput& before = inputOf(number + INPUTS - 1);
    input.window.startAt(std::min<std::uint64_t>(chunkStart(firstChunkOf(number)) / 8, caller_.readUpTo), before.window);
    if (!caller_.ended) caller_.ended = !input.window.fill(*job_.stream);
    caller_.readUpTo = input.window.endByte();
    int chunks = 0;
    const std::uint64_t endBit = caller_.readUpTo * 8;
    while (chunks < plan_.chunksPerRound && (!caller_.ended || chunkStart(firstChunkOf(number) + chunks) < endBit)) ++chunks;
    input.chunks = chunks;
  }

  RunTask chunkTask(std::int64_t chunk) {
    const std::uint64_t base = inputOf(chunk / plan_.chunksPerRound).window.baseByte() * 8;
    RunTask task;
    task.startBit = chunkStart(chunk) - base;
    task.goalBit = chunkStart(chunk + 1) - base;
    task.out = chunkOutput(chunk);
    task.room = plan_.chunkRoom;
    // The first chunk starts on the first code: it is in step from its start.
    if (chunk != 0) {
      task.record = &records_[heldIndex(chunk)];
      task.recordBits = plan_.recordBits;
    }
    return task;
  }

  // Tells job.end where the last code ended (`bit`, in the bits of round
  // `number`'s input) and the bytes read past the archive. Those lie in that
  // input and in those of the rounds read after it, each of which starts at
  // or before the end of the one before.
  void noteEnd(std::int64_t number, std::uint64_t bit) {
    StreamEnd& end = *job_.end;
    end.endBit = inputOf(number).window.baseByte() * 8 + bit;
    // A failed read is the run's fault once it returns.
    takeArchiveEnd(end, caller_.readUpTo, caller_.ended, *job_.stream);
    end.after.clear();
    std::uint64_t next = end.bytes;
    for (std::int64_t round = number; round < caller_.roundsRead; ++round) {
      const StreamWindow& holder = inputOf(round).window;
      if (next >= caller_.readUpTo || next < holder.baseByte() || next >= holder.endByte()) continue;
      holder.appendBytesFrom(next, end.after);
      next = holder.endByte();
    }
  }

  std::uint8_t* chunkOutput(std::int64_t chunk) const {
    return outputs_.get() + plan_.chunkStride * heldIndex(chunk) + plan_.bridgeRoom;
  }

  // Notes restored bytes to be written with the round's others: one call
  // per piece would cost the system more than the decoding.
  void keep(const std::uint8_t* bytes, std::uint64_t count) {
    if (count == 0) return;
    caller_.keptPieces.push_back(BytePiece{bytes, static_cast<std::size_t>(count)});
    caller_.keptBytes += count;
    caller_.done += static_cast<std::int64_t>(count);
  }

  // Joins a decoded chunk to the codes before it and keeps its restored
  // bytes.
  Joined joinChunk(std::int64_t chunk) {
    const std::int64_t number = chunk / plan_.chunksPerRound;
    const RoundInput& input = inputOf(number);
    const std::uint64_t base = input.window.baseByte() * 8;
    const ChunkJoin join = zep::joinChunk(tables_, input.span(), chunkTask(chunk), runs_[heldIndex(chunk)],
                                          caller_.nextBoundary - base,
                                          static_cast<std::uint64_t>(job_.codes - caller_.done), caller_.bridge.data(),
                                          plan_.bridgeRoom);
    if (join.way == JoinWay::IN_STEP) ++caller_.result.joinedInStep;
    if (join.way == JoinWay::DECODED_AGAIN) ++caller_.result.decodedAgain;
    keep(join.kept, join.keptCodes);
    if (caller_.done == job_.codes) {
      if (job_.end != nullptr) noteEnd(number, join.lastCodeEnd);
      return Joined::FINISHED;
    }
    if (join.fault != Fault::NONE) {
      caller_.fault = join.fault;
      return Joined::FAULT;
    }
    caller_.nextBoundary = base + join.run.endBit;
    return Joined::GO_ON;
  }

  const StreamDecodeJob& job_;
  const DecodeTables tables_;
  const RoundPlan plan_;
  ByteSink& restored_;
  const std::int64_t tasksPerRound_;
  // The chunks whose decoded codes and restored bytes are held at once:
  // chunk c in place c % heldChunks_.
  const std::int64_t heldChunks_;
  std::vector<RoundInput> inputs_;
  std::unique_ptr<std::uint8_t[]> outputs_;
  std::vector<RunResult> runs_;
  std::vector<StartRecord> records_;
  // Set while the tasks run.
  OrderedChunks* scheduler_ = nullptr;
  // What the writer and the calling thread share: each round's pieces
  // (the scheduler's slots of delivery), and the errno and the round of
  // the first failed write.
  struct Shared {
    std::array<std::vector<BytePiece>, OUTPUT_ROUNDS> roundPieces;
    std::atomic<int> writeError{0};
    std::atomic<std::int64_t> failedRound{-1};
  };
  // The calling thread's own: the reads, the joins and the reports.
  struct Caller {
    std::vector<std::uint8_t> bridge;
    std::vector<BytePiece> keptPieces;
    std::uint64_t keptBytes = 0;
    std::array<std::uint64_t, OUTPUT_ROUNDS> roundBytes{};
    std::int64_t roundsHanded = 0;
    std::int64_t roundsReported = 0;
    std::int64_t written = 0;
    // The true code boundary the next chunk's join starts from, in stream
    // bits, the codes joined so far and how the last join went.
    std::uint64_t nextBoundary = 0;
    std::int64_t done = 0;
    Joined joined = Joined::GO_ON;
    Fault fault = Fault::NONE;
    ChunkedDecoding result;
    // Stream bytes read so far, whether the stream has ended, the rounds
    // read and whether there are no more.
    std::uint64_t readUpTo = 0;
    bool ended = false;
    std::int64_t roundsRead = 0;
    bool noMoreRounds = false;
  };
  Shared shared_;
  Caller caller_;
};

}  // namespace

ChunkedDecoding decodeStreamInChunks(const StreamDecodeJob& job, ByteSink& restored, const PassControl& control) {
  ChunkEngine engine(job, restored);
  return engine.run(control);
}

}  // namespace zep
