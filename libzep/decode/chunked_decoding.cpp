// SPDX-License-Identifier: MIT
// Rounds of chunks: reading their stream bytes, decoding their chunks on a
// worker pool, joining them in order and writing the restored bytes.
#include "decode/chunked_decoding.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "decode/stream_window.h"
#include "threads/worker_pool.h"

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

// The rounds' pipeline. Every decoding thread takes the next task (a few
// chunks of a round, decoded side by side) from a shared counter, once its
// round has been read and the restored bytes held in its chunks' places
// have been written. The calling thread reads the rounds ahead, joins each
// round's chunks in order once they are all decoded (decoding the round's
// untaken tasks itself meanwhile) and hands the round's restored bytes over
// to be written: by the first helper that looks for work while no other
// writes (a thread of its own for the writes slept and woke once a round,
// and those wake-ups held the room for the next rounds back), by the
// calling thread itself when it waits for room and no helper writes, and
// by it alone without helpers. No thread waits for another's single chunk:
// a helper sleeps only when it runs the inputs' three rounds ahead of the
// joins and no round waits to be written, and is woken one at a time, when
// a round is read, handed over or written; the calling thread sleeps only
// for the round it joins next, woken by the helper that finishes it, or
// for a write another thread is doing.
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
  // Ends the helpers' part however the calling thread leaves it: they stop
  // taking tasks, and the inputs and outputs stay until the last one is done.
  struct HelpersStop {
    ChunkEngine& engine;
    WorkerPool& pool;
    ~HelpersStop() {
      engine.stop();
      try {
        pool.wait();
      } catch (...) {
        // A helper's own failure is kept in shared_.thrown; nothing else is thrown.
      }
    }
  };

  Result decodeAll(const PassControl& control) {
    Result done;
    {
      WorkerPool pool(job_.threads - 1);
      // With helpers, whichever of them looks for work first writes the
      // rounds handed over; without, the calling thread writes them.
      shared_.handsWritesOver = pool.helpers() >= 1;
      pool.launch([this](int) { helpWithTasks(); });
      const HelpersStop helpersStop{*this, pool};
      done = joinAndWriteAll(control);
    }
    // What a helper's task threw goes on from here.
    shared_.thrown.rethrow();
    return done;
  }

  Result joinAndWriteAll(const PassControl& control) {
    for (std::int64_t chunk = 0;; ++chunk) {
      readAhead(chunk);
      Joined joined = Joined::FAULT;
      if (!chunkExists(chunk)) {
        // The next code would start at or past the end of the stream.
        caller_.fault = Fault::CUT_OFF;
      } else if (!awaitRound(chunk / plan_.chunksPerRound)) {
        return {};  // a helper failed: the calling thread throws it
      } else if (caller_.done == job_.codes) {
        joined = Joined::FINISHED;
      } else {
        joined = joinChunk(chunk);
      }
      // Each round's restored bytes go to the sink once all its chunks are
      // joined, and what came before a fault or the end goes too.
      const bool last = joined != Joined::GO_ON;
      if (last || (chunk + 1) % plan_.chunksPerRound == 0) {
        if (const Result handed = handOver(control, chunk + 1, last); !handed) return handed;
      }
      if (joined == Joined::FINISHED) return {};
      if (joined == Joined::FAULT) return Result{caller_.fault, 0};
    }
  }

  // The helpers' share: the rounds handed over, written first by whichever
  // helper looks for work while no other writes, and tasks in order from
  // the shared counter, each taken once it can be done. Once there are no
  // more tasks the helpers end; the calling thread writes what is left.
  void helpWithTasks() {
    for (;;) {
      std::int64_t task = shared_.nextTask.load();
      const auto goOn = [&] {
        task = shared_.nextTask.load();
        return shared_.stopping.load() || taskReady(task) || roundNeverComes(task) || writeWaiting();
      };
      if (!spinFor(goOn)) shared_.taskReady.waitUntil(goOn);
      if (!writeWaitingRounds()) return;
      if (!taskReady(task)) {
        if (!roundNeverComes(task)) continue;  // woken to write
        return;
      }
      if (!shared_.nextTask.compare_exchange_strong(task, task + 1)) continue;
      // One more task ready: the next sleeper is woken by this helper, not
      // by the thread that let them go (the calling one, or the writer,
      // whose own work is what every other thread waits on).
      if (taskReady(task + 1)) shared_.taskReady.wakeOne();
      if (!shared_.thrown.capture([&] { decodeTask(task); })) {
        stop();
        return;
      }
    }
  }

  std::int64_t roundOfTask(std::int64_t task) const { return task / tasksPerRound_; }
  std::int64_t firstChunkOfTask(std::int64_t task) const {
    return firstChunkOf(roundOfTask(task)) + task % tasksPerRound_ * CHUNKS_PER_TASK;
  }

  // Whether the task's round has been read and the places of its chunks'
  // restored bytes are free (the chunks held before them written).
  bool taskReady(std::int64_t task) const {
    const std::int64_t lastChunk =
        std::min(firstChunkOfTask(task) + CHUNKS_PER_TASK, firstChunkOf(roundOfTask(task) + 1)) - 1;
    return roundOfTask(task) < shared_.roundsRead.load() && lastChunk < shared_.writtenChunks.load() + heldChunks_;
  }

  bool roundNeverComes(std::int64_t task) const {
    return shared_.noMoreRounds.load() && roundOfTask(task) >= shared_.roundsRead.load();
  }

  // The calling thread takes the next task itself when it is ready and
  // holds a chunk up to `chunk`, the last of the round it waits for: it is
  // the one that makes room, so it never waits for any, and a task of its
  // own never keeps the joins of that round waiting.
  bool takeTaskUpTo(std::int64_t chunk) {
    std::int64_t task = shared_.nextTask.load();
    while (taskReady(task) && firstChunkOfTask(task) <= chunk) {
      if (shared_.nextTask.compare_exchange_weak(task, task + 1)) {
        // A sleeper woken for this task finds the next one instead.
        if (taskReady(task + 1)) wakeForTasks();
        decodeTask(task);
        return true;
      }
    }
    return false;
  }

  // Waits until every chunk of round `number` is decoded, decoding its
  // tasks meanwhile when it can; false when a helper failed. The calling
  // thread waits for whole rounds: a wake-up per chunk would cost more than
  // its join.
  bool awaitRound(std::int64_t number) {
    const std::int64_t last = firstChunkOf(number) + inputOf(number).chunks - 1;
    while (!roundDone(number)) {
      if (shared_.stopping.load()) return false;
      if (takeTaskUpTo(last)) continue;
      shared_.awaitedRound.store(number);
      shared_.roundDecoded.waitUntil([&] { return roundDone(number) || shared_.stopping.load(); });
    }
    return !shared_.stopping.load();
  }

  bool roundDone(std::int64_t number) const {
    return shared_.decodedChunks[static_cast<std::size_t>(number % INPUTS)].load(std::memory_order_acquire) ==
           inputOf(number).chunks;
  }

  // A task: up to CHUNKS_PER_TASK chunks of one round, side by side.
  void decodeTask(std::int64_t task) {
    const std::int64_t round = roundOfTask(task);
    const std::int64_t first = firstChunkOfTask(task);
    // Read before the task is counted in: once the round is done, its input
    // may take the next round's.
    const int roundChunks = inputOf(round).chunks;
    const int count = std::min<int>(CHUNKS_PER_TASK, static_cast<int>(firstChunkOf(round) + roundChunks - first));
    if (count <= 0) return;  // past the stream's last chunk
    std::array<RunTask, CHUNKS_PER_TASK> tasks;
    std::array<RunResult, CHUNKS_PER_TASK> runs;
    for (int k = 0; k < count; ++k) tasks[static_cast<std::size_t>(k)] = chunkTask(first + k);
    decodeRunsSideBySide(tables_, inputOf(round).span(), tasks.data(), runs.data(), count);
    for (int k = 0; k < count; ++k) runs_[heldIndex(first + k)] = runs[static_cast<std::size_t>(k)];
    // Only the last task of the round the calling thread waits for is worth
    // its waking.
    const int decoded = shared_.decodedChunks[static_cast<std::size_t>(round % INPUTS)].fetch_add(count) + count;
    if (decoded == roundChunks && shared_.awaitedRound.load() == round) shared_.roundDecoded.wake();
  }

  // Helpers take a task only once it is ready, so that one that is busy
  // takes the next when it is done, without a sleep; and a round read or
  // written wakes one sleeper, who wakes the next while there are tasks
  // left. Waking every helper at each round put about 30 % of the run's
  // cycles into wake-ups and sleeps with a dozen of them; a wake-up for each
  // helper that had claimed a task ahead still cost a sleep per task.
  // One helper at a time looks for a task for a while before it sleeps:
  // tasks come every few hundred microseconds, and the one looking takes
  // the next without a wake-up of its own or of a sleeper. True when
  // `goOn` held while it looked.
  template <typename GoOn>
  bool spinFor(const GoOn& goOn) {
    if (shared_.spinning.exchange(true)) return goOn();
    bool held = false;
    for (int look = 0; look < SPIN_LOOKS && !(held = goOn()); ++look) {
      for (int k = 0; k < 16; ++k) pauseBriefly();
    }
    // Given up before a round let tasks go: the one letting them go sees
    // that no one looks (the loads and stores here are all sequentially
    // consistent) and wakes a sleeper.
    shared_.spinning.store(false);
    return held || goOn();
  }

  static void pauseBriefly() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }

  // A sleeper is woken only when no helper is looking for a task.
  void wakeForTasks() {
    if (!shared_.spinning.load()) shared_.taskReady.wakeOne();
  }

  void wakeAllTasks() { shared_.taskReady.wake(); }

  void stop() {
    shared_.stopping.store(true);
    shared_.roundDecoded.wake();
    wakeAllTasks();
    shared_.roundWritten.wake();
  }

  // Reads the rounds ahead of the one `chunk` is in, as far as the inputs
  // go: a round's input is free once every chunk of the round before it in
  // the same input is joined.
  void readAhead(std::int64_t chunk) {
    const std::int64_t joining = chunk / plan_.chunksPerRound;
    while (!shared_.noMoreRounds.load() && shared_.roundsRead.load() < joining + INPUTS) {
      const std::int64_t round = shared_.roundsRead.load();
      if (!roundExists(round)) {
        shared_.noMoreRounds.store(true);
        // Every task still waiting is for a round that never comes.
        wakeAllTasks();
        break;
      }
      load(round);
      shared_.decodedChunks[static_cast<std::size_t>(round % INPUTS)].store(0);
      shared_.roundsRead.store(round + 1);
      wakeForTasks();
    }
  }

  // Whether `chunk` starts before the stream's end; its round has been
  // read when it does.
  bool chunkExists(std::int64_t chunk) const {
    const std::int64_t round = chunk / plan_.chunksPerRound;
    return round < shared_.roundsRead.load() && chunk - firstChunkOf(round) < inputOf(round).chunks;
  }

  std::size_t roundIndex(std::int64_t round) const { return static_cast<std::size_t>(round % OUTPUT_ROUNDS); }

  // Hands what the joins kept of the round that ends before chunk
  // `joinedUpTo` to the writing: written here, or by whichever thread takes
  // the write, and then, the last time, waited for. Every round is reported once
  // written, in order, on this thread, with a look at the cancel flag.
  Result handOver(const PassControl& control, std::int64_t joinedUpTo, bool last) {
    const std::int64_t round = caller_.roundsHanded;
    if (!shared_.handsWritesOver) {
      restored_.writePieces(caller_.keptPieces.data(), caller_.keptPieces.size());
      caller_.keptPieces.clear();
      noteWriteError(round);
      shared_.writtenChunks.store(joinedUpTo);
      caller_.roundBytes[roundIndex(round)] = std::exchange(caller_.keptBytes, 0);
      caller_.roundsHanded = round + 1;
      shared_.roundsWritten.store(round + 1);
      return reportWritten(control);
    }
    // This round's pieces and count take the places of the round
    // OUTPUT_ROUNDS before it, which must be written and reported first. Its
    // chunks' places were free only once it was written, but a round that
    // ends the stream before its first chunk has none.
    if (!awaitWritten(round - OUTPUT_ROUNDS + 1)) return {};  // a helper failed: the calling thread throws it
    if (const Result reported = reportWritten(control); !reported) return reported;
    shared_.roundPieces[roundIndex(round)].swap(caller_.keptPieces);
    caller_.keptPieces.clear();
    caller_.roundBytes[roundIndex(round)] = std::exchange(caller_.keptBytes, 0);
    shared_.roundEnds[roundIndex(round)] = joinedUpTo;
    caller_.roundsHanded = round + 1;
    shared_.roundsToWrite.store(round + 1);
    // A helper that looks for work takes the write; one that sleeps is woken
    // for it only when none looks.
    wakeForTasks();
    if (last && !awaitWritten(caller_.roundsHanded)) return {};
    return reportWritten(control);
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
  Result reportWritten(const PassControl& control) {
    for (const std::int64_t written = shared_.roundsWritten.load(); caller_.roundsReported < written; ++caller_.roundsReported) {
      if (caller_.roundsReported == shared_.failedRound.load()) return ioFailure(shared_.writeError.load());
      caller_.written += static_cast<std::int64_t>(caller_.roundBytes[roundIndex(caller_.roundsReported)]);
      control.restored(caller_.written);
      control.pieceDone();
      if (control.cancelled()) return CANCELLED_RESULT;
    }
    return {};
  }

  // Whether a round handed over waits for a writer.
  bool writeWaiting() const { return shared_.roundsToWrite.load() > shared_.roundsWritten.load() && !shared_.writing.load(); }

  // Writes the rounds handed over, in order, unless another thread is
  // writing them; false once the run stops. The writer looks again after
  // it lets go, so that a round handed over meanwhile is never left.
  bool writeWaitingRounds() {
    while (writeWaiting() && !shared_.writing.exchange(true)) {
      const bool goOn = writeHandedRounds();
      shared_.writing.store(false);
      // The calling thread may wait to write what this writer left.
      shared_.roundWritten.wake();
      if (!goOn) return false;
    }
    return !shared_.stopping.load();
  }

  // On the calling thread: waits until `rounds` rounds are written, writing
  // them itself whenever no helper does (there may be none left); false
  // once the run stops.
  bool awaitWritten(std::int64_t rounds) {
    const auto done = [&] { return shared_.roundsWritten.load() >= rounds || shared_.stopping.load(); };
    while (!done()) {
      if (!writeWaitingRounds()) return false;
      shared_.roundWritten.waitUntil([&] { return done() || writeWaiting(); });
    }
    return !shared_.stopping.load();
  }

  // The claimed writer's part: the rounds handed over, from the first not
  // written on; false once the run stops. After a failed write nothing more
  // is written; the calling thread ends the run with the failure the sink
  // keeps.
  bool writeHandedRounds() {
    for (std::int64_t round = shared_.roundsWritten.load(); shared_.roundsToWrite.load() > round; ++round) {
      if (shared_.stopping.load()) return false;
      std::vector<BytePiece>& pieces = shared_.roundPieces[roundIndex(round)];
      if (shared_.writeError.load() == 0) {
        if (!shared_.thrown.capture([&] { restored_.writePieces(pieces.data(), pieces.size()); })) {
          stop();
          return false;
        }
        noteWriteError(round);
      }
      pieces.clear();
      shared_.writtenChunks.store(shared_.roundEnds[roundIndex(round)]);
      shared_.roundsWritten.store(round + 1);
      // Room for the chunks of the rounds up to OUTPUT_ROUNDS later.
      wakeForTasks();
      shared_.roundWritten.wake();
    }
    return !shared_.stopping.load();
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

  // The bit after `codes` true codes from the boundary `bit`.
  std::uint64_t lastCodeEnd(StreamSpan span, std::uint64_t bit, std::uint64_t codes) const {
    for (std::uint64_t k = 0; k < codes; ++k) bit = decodeOneCode(tables_, span, bit).endBit;
    return bit;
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
    for (std::int64_t round = number; round < shared_.roundsRead.load(); ++round) {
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
    const StreamSpan span = input.span();
    const std::uint64_t base = input.window.baseByte() * 8;
    const RunTask task = chunkTask(chunk);
    RunResult run = runs_[heldIndex(chunk)];
    std::uint32_t from = 0;
    std::uint32_t bridged = 0;
    // The true boundary the run's codes from the `from`th on start at.
    std::uint64_t runFrom = task.startBit;
    if (chunk != 0) {
      const StartRecord& record = records_[heldIndex(chunk)];
      // True codes from the boundary the chunk before ended on, until one
      // ends where this chunk's decoder also started a code.
      std::uint64_t bit = caller_.nextBoundary - base;
      for (;;) {
        const std::uint64_t offset = bit - task.startBit;
        if (bit >= task.startBit && record.startsAt(offset)) {
          from = record.codesBefore(offset);
          runFrom = bit;
          ++caller_.result.joinedInStep;
          break;
        }
        if (caller_.done + bridged == job_.codes) {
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
          ++caller_.result.decodedAgain;
          break;
        }
        const SingleCode code = decodeOneCode(tables_, span, bit);
        if (code.fault != Fault::NONE) {
          std::memcpy(task.out - bridged, caller_.bridge.data(), bridged);
          keep(task.out - bridged, bridged);
          caller_.fault = code.fault;
          return Joined::FAULT;
        }
        caller_.bridge[bridged++] = code.value;
        bit = code.endBit;
      }
    }
    std::uint8_t* out = task.out + from - bridged;
    std::memcpy(out, caller_.bridge.data(), bridged);
    const std::uint64_t wanted = static_cast<std::uint64_t>(job_.codes - caller_.done);
    const std::uint64_t fromRun = std::min<std::uint64_t>(run.codes - from, wanted - bridged);
    keep(out, bridged + fromRun);
    if (caller_.done == job_.codes) {
      if (job_.end != nullptr) {
        // The run went on past the last code only when it took more codes.
        const bool runEndsThere = fromRun == run.codes - from;
        noteEnd(number, runEndsThere ? run.endBit : lastCodeEnd(span, runFrom, fromRun));
      }
      return Joined::FINISHED;
    }
    if (run.fault != Fault::NONE) {
      caller_.fault = run.fault;
      return Joined::FAULT;
    }
    caller_.nextBoundary = base + run.endBit;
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
  // What the helpers and the calling thread share: everything here is
  // read or written by more than one thread.
  struct Shared {
    // The chunks of each input's round decoded so far.
    std::array<std::atomic<int>, INPUTS> decodedChunks{};
    std::atomic<std::int64_t> nextTask{0};
    std::atomic<std::int64_t> roundsRead{0};
    std::atomic<bool> noMoreRounds{false};
    std::atomic<std::int64_t> writtenChunks{0};
    std::atomic<std::int64_t> awaitedRound{-1};
    std::atomic<bool> stopping{false};
    // Helpers waiting for a task that is ready, and whether one looks for a
    // task before it sleeps.
    Wakeup taskReady;
    std::atomic<bool> spinning{false};
    Wakeup roundDecoded;
    HelperFailure thrown;
    // The writing: whether helpers write the rounds rather than the calling
    // thread alone (set before they start), and whether a thread is
    // writing; the rounds handed over and written, each one's pieces and
    // the chunk it ends before; the errno and the round of the first failed
    // write.
    bool handsWritesOver = false;
    std::atomic<bool> writing{false};
    std::atomic<std::int64_t> roundsToWrite{0};
    std::atomic<std::int64_t> roundsWritten{0};
    std::atomic<int> writeError{0};
    std::atomic<std::int64_t> failedRound{-1};
    std::array<std::vector<BytePiece>, OUTPUT_ROUNDS> roundPieces;
    std::array<std::int64_t, OUTPUT_ROUNDS> roundEnds{};
    Wakeup roundWritten;
  };
  // The calling thread's own: the joins, the reads and the reports.
  struct Caller {
    std::vector<std::uint8_t> bridge;
    std::vector<BytePiece> keptPieces;
    std::uint64_t keptBytes = 0;
    std::array<std::uint64_t, OUTPUT_ROUNDS> roundBytes{};
    std::int64_t roundsHanded = 0;
    std::int64_t roundsReported = 0;
    std::int64_t written = 0;
    // The true code boundary the next chunk's join starts from, in stream
    // bits, and the codes joined so far.
    std::uint64_t nextBoundary = 0;
    std::int64_t done = 0;
    Fault fault = Fault::NONE;
    ChunkedDecoding result;
    // Stream bytes read so far, and whether the stream has ended.
    std::uint64_t readUpTo = 0;
    bool ended = false;
  };
  // About 50 microseconds of looking.
  static constexpr int SPIN_LOOKS = 200;
  Shared shared_;
  Caller caller_;
};

}  // namespace

ChunkedDecoding decodeStreamInChunks(const StreamDecodeJob& job, ByteSink& restored, const PassControl& control) {
  ChunkEngine engine(job, restored);
  return engine.run(control);
}

}  // namespace zep
