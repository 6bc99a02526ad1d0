// SPDX-License-Identifier: MIT
// Writing on a thread of its own: the caller fills one buffer while the
// other one is being written, so that producing bytes and the write calls
// overlap. A failed write (ENOMEM from a sink in memory that cannot grow
// too) is seen on the caller's thread (error()) after its next hand-over or
// finish(); later hand-overs are dropped. The thread is a pool's
// (worker_pool.h): with a single core, or when no thread can be had, each
// hand-over is written at once on the caller's thread instead, and so it is
// when the pass may have one thread only.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "common/file.h"
#include "threads/worker_pool.h"

namespace zep {

class BackgroundWriter {
 public:
  // `allowedThreads` is the pass's thread count (PassControl::threads, 0
  // when it has none): the writing thread is one of them.
  BackgroundWriter(ByteSink& sink, std::size_t bufferBytes, int allowedThreads = 0);
  // Stops the thread; bytes not yet written are dropped (a run that is
  // unwinding throws its output away).
  ~BackgroundWriter();
  BackgroundWriter(const BackgroundWriter&) = delete;
  BackgroundWriter& operator=(const BackgroundWriter&) = delete;

  // The buffer to fill: bufferBytes long.
  std::uint8_t* buffer() { return buffers_[current_].bytes.get(); }
  // Hands the first `used` bytes of the buffer over and makes the other one
  // current, once it has been written.
  void submit(std::size_t used);
  // Waits until everything handed over is in the sink.
  void finish();
  // The errno of the first failed write, or 0; read after submit or finish.
  int error();
  // Whether the writes go on a thread of their own.
  bool writesOnOwnThread() const { return pool_.helpers() > 0; }

 private:
  struct Buffer {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t used = 0;
    // Handed over and not yet written: while it is set the buffer is the
    // writing thread's.
    std::atomic<bool> pending{false};
  };

  void waitUntilWritten(const Buffer& buffer);
  void writeInTurn();

  ByteSink& sink_;
  // What the caller and the writing thread share. Each side stores its news
  // in an atomic before it wakes the other, the sleep of worker_pool.h.
  std::array<Buffer, 2> buffers_;
  std::atomic<int> failure_{0};
  // Set when the writing thread gave up after a failed write.
  std::atomic<bool> writerEnded_{false};
  std::atomic<bool> stopping_{false};
  Wakeup handedOver_;
  Wakeup written_;
  // The caller's: the buffer it fills.
  std::size_t current_ = 0;
  // The writing thread's: the buffer it writes next.
  std::size_t nextToWrite_ = 0;
  // Last, so that its thread is done with before the rest goes.
  WorkerPool pool_;
};

}  // namespace zep
