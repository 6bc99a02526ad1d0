// SPDX-License-Identifier: MIT
// The library's calls in a child process under a 330 MiB limit on its
// address space (64 MiB for two more): a restore or a compression too large
// for it ends with ZEP_FAULT_NO_MEMORY, on one thread or several, and the
// process goes on, while the stream decoder restores the same in little; a
// restore of 200 MiB still fits, since its bytes are given their room once
// (growing into it would hold 128 and 256 MiB at once); and a cut archive
// that announces more than fits is refused as cut before its room is asked
// for. Not under the sanitizers, whose own reservations of address space are
// far beyond the limit.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/archive_builder.h"
#include "tests/support/test_files.h"
#include "zep/zep.hpp"

namespace zep {
namespace {

using test::Bytes;

constexpr long long ADDRESS_SPACE_LIMIT = 330LL << 20;
constexpr std::int32_t MIB = 1 << 20;

// An archive of two byte values, each code one bit: its records and then
// `codeBytes` bytes of codes, announcing `announced` bytes.
Bytes twoValueArchive(std::int32_t announced, std::size_t codeBytes) {
  test::StreamBits records;
  test::appendRecords(records, {test::innerRecord(1, 2), test::leafRecord('a'), test::leafRecord('b')});
  Bytes archive = test::headerBytes(announced, 2, 0);
  const Bytes recordBytes = records.completed();
  archive.insert(archive.end(), recordBytes.begin(), recordBytes.end());
  // The records' last byte is completed with zeros: codes of 'b' too.
  archive.resize(archive.size() + codeBytes, 0x5A);
  return archive;
}

// The codes a two-value archive of `codeBytes` bytes of codes holds.
std::int32_t codesIn(std::size_t codeBytes) {
  test::StreamBits records;
  test::appendRecords(records, {test::innerRecord(1, 2), test::leafRecord('a'), test::leafRecord('b')});
  const std::size_t recordBytes = records.completed().size();
  return static_cast<std::int32_t>((recordBytes + codeBytes) * 8 - records.size());
}

struct LimitedCase {
  std::string title;
  // Makes the call's input (before the limit is set) and runs it (after);
  // a fault, or 100 + something when the call's outcome is not what it says.
  std::function<std::function<int()>()> prepare;
  int expected;  // a ZEP_ code
  long long limit = ADDRESS_SPACE_LIMIT;
};

// What the child exits with when the call is not to blame.
constexpr int CANNOT_LIMIT = 99;
// The call let an exception out.
constexpr int THROWN = 98;

// Runs the case in a child under the limit; its exit status, or -signal.
int runLimited(const LimitedCase& test) {
  const pid_t child = ::fork();
  if (child < 0) return -1000;
  if (child == 0) {
    // Nothing of the test's own runs on in the child, whatever the call does.
    try {
      const std::function<int()> call = test.prepare();
      const rlimit limit{static_cast<rlim_t>(test.limit), static_cast<rlim_t>(test.limit)};
      if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(CANNOT_LIMIT);
      ::_exit(call());
    } catch (...) {
      ::_exit(THROWN);
    }
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return -1001;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

std::function<int()> restoring(Bytes archive, int threads, std::size_t expectedBytes) {
  return [archive = std::move(archive), threads, expectedBytes] {
    Options options;
    options.threads(threads);
    Bytes restored;
    const Status result = restoreBuffer(archive, restored, &options);
    if (result.ok() && restored.size() != expectedBytes) return 101;
    if (!result.ok() && !restored.empty()) return 102;
    return result.code;
  };
}

TEST(AddressSpace, WhatDoesNotFitEndsWithNoMemoryAndTheProcessGoesOn) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers reserve far more address space than the limit";
#endif
  std::vector<LimitedCase> cases;
  for (const int threads : {1, 4}) {
    const std::string on = threads == 1 ? ", one thread" : ", four threads";
    // 400 MiB of one-bit codes in 50 MiB: all of it sound, too much for the limit.
    cases.push_back({"a sound archive of 400 MiB" + on,
                     [threads] {
                       const std::size_t codeBytes = 50 * MIB;
                       return restoring(twoValueArchive(codesIn(codeBytes), codeBytes), threads, 0);
                     },
                     ZEP_FAULT_NO_MEMORY});
    cases.push_back({"a sound archive of 200 MiB" + on,
                     [threads] {
                       const std::size_t codeBytes = 25 * MIB;
                       return restoring(twoValueArchive(codesIn(codeBytes), codeBytes), threads,
                                        static_cast<std::size_t>(codesIn(codeBytes)));
                     },
                     ZEP_OK});
    // Nearly 2 GiB announced, with the codes of 480 MiB (more than fits) or none.
    cases.push_back({"60 MiB of codes announcing 2 GiB" + on,
                     [threads] { return restoring(twoValueArchive(ZEP_MAX_INPUT_BYTES, 60 * MIB), threads, 0); },
                     ZEP_FAULT_CUT_OFF});
    cases.push_back({"the records alone announcing 2 GiB" + on,
                     [threads] { return restoring(twoValueArchive(ZEP_MAX_INPUT_BYTES, 0), threads, 0); },
                     ZEP_FAULT_CUT_OFF});
    // 200 MiB that do not compress: the archive as long as the input.
    cases.push_back({"compressing 200 MiB of noise" + on,
                     [threads] {
                       Bytes input(200 * MIB);
                       std::uint64_t state = 88172645463325252ULL;
                       for (std::uint8_t& byte : input) {
                         state ^= state << 13;
                         state ^= state >> 7;
                         state ^= state << 17;
                         byte = static_cast<std::uint8_t>(state >> 24);
                       }
                       return std::function<int()>([input = std::move(input), threads] {
                         Options options;
                         options.threads(threads);
                         Bytes archive;
                         const Status result = compressBuffer(input, archive, &options);
                         if (!result.ok() && !archive.empty()) return 102;
                         return result.code;
                       });
                     },
                     ZEP_FAULT_NO_MEMORY});
  }
  // Under 64 MiB: restoring 100 MiB into memory cannot be done, while the
  // stream decoder, whose memory does not grow with the archive, restores
  // the same archive piece by piece.
  constexpr long long SMALL_LIMIT = 64LL << 20;
  const auto hundredMiB = [] {
    const std::size_t codeBytes = 100 * MIB / 8;
    return std::pair{twoValueArchive(codesIn(codeBytes), codeBytes), static_cast<std::size_t>(codesIn(codeBytes))};
  };
  cases.push_back({"100 MiB into memory under 64 MiB",
                   [hundredMiB] {
                     auto [archive, restores] = hundredMiB();
                     return restoring(std::move(archive), 1, 0);
                   },
                   ZEP_FAULT_NO_MEMORY, SMALL_LIMIT});
  cases.push_back({"100 MiB through the stream decoder under 64 MiB",
                   [hundredMiB] {
                     auto [archive, restores] = hundredMiB();
                     return std::function<int()>([archive = std::move(archive), restores = restores]() -> int {
                       zep_stream_decoder* decoder = zep_stream_decoder_create(nullptr);
                       if (decoder == nullptr) return ZEP_FAULT_NO_MEMORY;
                       Bytes out(64 * 1024);
                       std::size_t restored = 0;
                       zep_in_buffer in{sizeof in, archive.data(), archive.size(), 0};
                       int status = 0;
                       int fault = ZEP_OK;
                       while (fault == ZEP_OK && status != ZEP_STREAM_DONE) {
                         zep_out_buffer output{sizeof output, out.data(), out.size(), 0};
                         fault = zep_stream_decode(decoder, &output, &in, &status);
                         restored += output.pos;
                         if (status == ZEP_STREAM_NEEDS_INPUT) fault = zep_stream_decoder_finish(decoder);
                       }
                       zep_stream_decoder_free(decoder);
                       if (fault == ZEP_OK && restored != restores) return 101;
                       return fault;
                     });
                   },
                   ZEP_OK, SMALL_LIMIT});
  for (const LimitedCase& test : cases) {
    SCOPED_TRACE(test.title);
    const int status = runLimited(test);
    EXPECT_GE(status, 0) << "ended by signal " << -status;
    ASSERT_NE(status, CANNOT_LIMIT) << "the limit could not be set";
    EXPECT_NE(status, THROWN) << "an exception came out of the call";
    EXPECT_EQ(status, test.expected) << zep_fault_message(status);
  }
}

}  // namespace
}  // namespace zep
