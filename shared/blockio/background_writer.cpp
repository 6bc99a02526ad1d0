// The two buffers and the writing thread.
#include "shared/blockio/background_writer.h"

namespace zep {

// Passes filled buffers from the caller to a writing thread, with two in rotation so that one
// fills while the other drains. The caller moves current_ and the thread moves nextToWrite_; both
// start at 0 and flip after each buffer, so the sink receives them in the order of submission. The
// mutex guards pending, failure_ and stopping_, and changed_ announces their changes. Call
// finish() before destruction, or a pending buffer may never reach the sink.
BackgroundWriter::BackgroundWriter(ByteSink& sink, std::size_t bufferBytes) : sink_(sink), bufferBytes_(bufferBytes) {
  for (Buffer& b : buffers_) b.bytes.reset(new std::uint8_t[bufferBytes]);
  // On one core the thread would only take turns with the caller.
  if (usableCores() > 1) writer_.start([this] { writeInTurn(); });
}

BackgroundWriter::~BackgroundWriter() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  writer_.join();
}

void BackgroundWriter::waitUntilWritten(Buffer& b) {
  std::unique_lock<std::mutex> lock(mutex_);
  // A failure ends the wait too: the thread has quit by then, so a buffer still pending would
  // never clear.
  changed_.wait(lock, [&] { return !b.pending || failure_; });
  if (failure_) {
    const std::exception_ptr failure = failure_;
    lock.unlock();
    std::rethrow_exception(failure);
  }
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
      changed_.wait(lock, [&] { return stopping_ || failure_ || buffers_[nextToWrite_].pending; });
      if (stopping_ || failure_) return;
      b = &buffers_[nextToWrite_];
    }
    std::exception_ptr failure;
    try {
      // Written without the lock, so the caller can go on; pending keeps it out of this buffer
      // meanwhile.
      sink_.writeAll(b->bytes.get(), b->used);
    } catch (...) {
      // A full disk or a failing device: the caller's thread reports it.
      failure = std::current_exception();
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (failure) failure_ = failure;
      b->pending = false;
      nextToWrite_ ^= 1;
    }
    changed_.notify_all();
  }
}

}  // namespace zep
