// SPDX-License-Identifier: MIT
// The two buffers and the writing thread.
#include "threads/background_writer.h"

namespace zep {

BackgroundWriter::BackgroundWriter(ByteSink& sink, std::size_t bufferBytes, int allowedThreads)
    : sink_(sink), pool_(threadsForPass(allowedThreads, 2) - 1) {
  for (Buffer& b : buffers_) b.bytes.reset(new std::uint8_t[bufferBytes]);
  // On one core the pool has no helper: the thread would only take turns
  // with the caller.
  pool_.launch([this](int) { writeInTurn(); });
}

BackgroundWriter::~BackgroundWriter() {
  stopping_.store(true);
  handedOver_.wake();
}

void BackgroundWriter::waitUntilWritten(const Buffer& b) {
  written_.waitUntil([&] { return !b.pending.load() || failure_.load() != 0 || writerEnded_.load(); });
}

int BackgroundWriter::error() {
  if (!writesOnOwnThread()) return sink_.error();
  return failure_.load();
}

void BackgroundWriter::submit(std::size_t used) {
  if (!writesOnOwnThread()) {
    sink_.writeAll(buffers_[current_].bytes.get(), used);
    return;
  }
  buffers_[current_].used = used;
  buffers_[current_].pending.store(true);
  handedOver_.wake();
  current_ ^= 1;
  waitUntilWritten(buffers_[current_]);
}

void BackgroundWriter::finish() {
  for (const Buffer& b : buffers_) waitUntilWritten(b);
}

void BackgroundWriter::writeInTurn() {
  for (;;) {
    Buffer& b = buffers_[nextToWrite_];
    handedOver_.waitUntil([&] { return stopping_.load() || b.pending.load(); });
    if (stopping_.load()) return;
    // A full disk, a failing device, a sink in memory that cannot grow:
    // the caller's thread reports it.
    sink_.writeAll(b.bytes.get(), b.used);
    const int failure = sink_.error();
    if (failure != 0) failure_.store(failure);
    b.pending.store(false);
    // The caller waits for this buffer, or will: it sees the news before it
    // sleeps, or is woken by this.
    if (failure != 0) writerEnded_.store(true);
    written_.wake();
    if (failure != 0) return;
    nextToWrite_ ^= 1;
  }
}

}  // namespace zep
