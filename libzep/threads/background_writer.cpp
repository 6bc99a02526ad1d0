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
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
}

void BackgroundWriter::waitUntilWritten(Buffer& b) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return !b.pending || failure_ != 0 || thrown_.failed(); });
  }
  thrown_.rethrow();
}

int BackgroundWriter::error() {
  if (!writesOnOwnThread()) return sink_.error();
  std::lock_guard<std::mutex> lock(mutex_);
  return failure_;
}

void BackgroundWriter::submit(std::size_t used) {
  if (!writesOnOwnThread()) {
    sink_.writeAll(buffers_[current_].bytes.get(), used);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    buffers_[current_].used = used;
    buffers_[current_].pending = true;
  }
  changed_.notify_all();
  current_ ^= 1;
  waitUntilWritten(buffers_[current_]);
}

void BackgroundWriter::finish() {
  for (Buffer& b : buffers_) waitUntilWritten(b);
}

void BackgroundWriter::writeInTurn() {
  for (;;) {
    Buffer* b = nullptr;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return stopping_ || failure_ != 0 || buffers_[nextToWrite_].pending; });
      if (stopping_ || failure_ != 0) return;
      b = &buffers_[nextToWrite_];
    }
    // A full disk or a failing device: the caller's thread reports it.
    const bool wrote = thrown_.capture([&] { sink_.writeAll(b->bytes.get(), b->used); });
    if (!wrote) {
      // The caller waits for this buffer, or will: under the lock it either
      // sees the failure or is woken by this.
      std::lock_guard<std::mutex> lock(mutex_);
      changed_.notify_all();
      return;
    }
    const int failure = sink_.error();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (failure != 0) failure_ = failure;
      b->pending = false;
      nextToWrite_ ^= 1;
    }
    changed_.notify_all();
  }
}

}  // namespace zep
