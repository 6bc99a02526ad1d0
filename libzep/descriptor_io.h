// The caller's open descriptors as the passes' byte sources and sinks. They
// read and write in order from the descriptor's current position (a pipe
// will do), look at the cancel flag on every call, and report a failure with
// its own errno.
#pragma once

#include <cstdint>

#include "libzep/run_context.h"

namespace zep {

class DescriptorSource final : public ByteSource {
 public:
  DescriptorSource(int fd, RunContext& context) : fd_(fd), context_(context) {}
  std::size_t readSome(std::uint8_t* buffer, std::size_t size) override;
  void rewind() override;

 private:
  int fd_;
  RunContext& context_;
};

class DescriptorSink final : public ByteSink {
 public:
  DescriptorSink(int fd, RunContext& context) : fd_(fd), context_(context) {}
  void writeAll(const std::uint8_t* data, std::size_t size) override;

 private:
  int fd_;
  RunContext& context_;
};

// Takes every byte and keeps none: a restore that only checks.
class DiscardingSink final : public ByteSink {
 public:
  explicit DiscardingSink(RunContext& context) : context_(context) {}
  void writeAll(const std::uint8_t*, std::size_t) override { context_.checkCancel(); }

 private:
  RunContext& context_;
};

// The bytes left from the descriptor's position to the end of a regular
// file; 0 for anything else (a pipe, a terminal), whose length is unknown.
std::int64_t bytesAhead(int fd);

}  // namespace zep
