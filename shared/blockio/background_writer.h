// Writing on a thread of its own: the caller fills one buffer while the
// other one is being written, so that producing bytes and the write calls
// overlap. A failed write ends the run on the caller's thread, at its next
// hand-over or at finish(). With a single core, or when no thread can be
// had, each hand-over is written at once on the caller's thread instead.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>

#include "shared/blockio/file.h"
#include "shared/blockio/helper_threads.h"

namespace zep {

class BackgroundWriter {
 public:
  BackgroundWriter(ByteSink& sink, std::size_t bufferBytes);
  // Stops the thread; bytes not yet written are dropped (a run that is
  // unwinding throws its output away).
  ~BackgroundWriter();
  BackgroundWriter(const BackgroundWriter&) = delete;
  BackgroundWriter& operator=(const BackgroundWriter&) = delete;

  // The buffer to fill: bufferBytes long.
  std::uint8_t* buffer() { return buffers_[current_].bytes.get(); }
  std::size_t capacity() const { return bufferBytes_; }
  // Hands the first `used` bytes of the buffer over and makes the other one
  // current, once it has been written.
  void submit(std::size_t used);
  // Waits until everything handed over is in the sink.
  void finish();
  // Whether the writes go on a thread of their own.
  bool writesOnOwnThread() const { return writer_.started(); }

 private:
  struct Buffer {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t used = 0;
    bool pending = false;
  };

  void waitUntilWritten(Buffer& buffer);
  void writeInTurn();

  ByteSink& sink_;
  std::size_t bufferBytes_;
  std::array<Buffer, 2> buffers_;
  std::size_t current_ = 0;
  std::size_t nextToWrite_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::exception_ptr failure_;
  bool stopping_ = false;
  HelperThread writer_;
};

}  // namespace zep
