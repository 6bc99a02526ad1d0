// SPDX-License-Identifier: MIT
// Every public call of libzep with memory running out: this program's own
// operator new refuses, on demand, every allocation from a given one on (on
// any thread), or every allocation made off the test's thread (on the
// library's helpers only). Each call then ends with ZEP_FAULT_NO_MEMORY, or
// succeeds with exactly the right bytes when it needed no more; none ends
// the process. And a cut archive that announces 2 GiB is refused before the
// room for them is asked for.
#include <fcntl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "common/platform_file.h"
#include "tests/support/aligned_memory.h"
#include "tests/support/archive_builder.h"
#include "tests/support/inputs.h"
#include "tests/support/test_files.h"
#include "zep/zep.hpp"

namespace {

// What operator new does while a test has armed it.
std::atomic<bool> armed{false};
std::atomic<bool> helpersOnly{false};
std::atomic<std::int64_t> allocationsLeft{0};
std::atomic<std::int64_t> allocationsSeen{0};
std::atomic<std::size_t> bytesAsked{0};
std::thread::id testThread;

void* allocate(std::size_t size, std::size_t alignment) {
  if (armed.load(std::memory_order_relaxed)) {
    allocationsSeen.fetch_add(1, std::memory_order_relaxed);
    bytesAsked.fetch_add(size, std::memory_order_relaxed);
    const bool refused = helpersOnly.load(std::memory_order_relaxed)
                             ? std::this_thread::get_id() != testThread
                             : allocationsLeft.fetch_sub(1, std::memory_order_relaxed) <= 0;
    if (refused) throw std::bad_alloc();
  }
  void* memory = nullptr;
  // Aligned memory is given back by the aligned deletes, the rest by free.
  if (alignment == 0) {
    memory = std::malloc(size == 0 ? 1 : size);
  } else {
    memory = zep::test::alignedAllocate(size == 0 ? 1 : size, alignment);
  }
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size, 0); }
void* operator new[](std::size_t size) { return allocate(size, 0); }
void* operator new(std::size_t size, std::align_val_t alignment) {
  return allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size, 0);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size, 0);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::align_val_t) noexcept { zep::test::alignedFree(memory); }
void operator delete[](void* memory, std::align_val_t) noexcept { zep::test::alignedFree(memory); }
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept { zep::test::alignedFree(memory); }
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept { zep::test::alignedFree(memory); }

namespace zep {
namespace {

using test::Bytes;

// Allocations refused while it lives: from the `allowed`th on, or (with -1)
// those off the test's thread.
class RefusedAllocations {
 public:
  explicit RefusedAllocations(std::int64_t allowed) {
    testThread = std::this_thread::get_id();
    allocationsSeen = 0;
    bytesAsked = 0;
    helpersOnly = allowed < 0;
    allocationsLeft = allowed;
    armed = true;
  }
  ~RefusedAllocations() { armed = false; }
  RefusedAllocations(const RefusedAllocations&) = delete;
  RefusedAllocations& operator=(const RefusedAllocations&) = delete;
};

// A call of the library on prepared input, and the look at what it made,
// taken after the allocations are allowed again. The call itself allocates
// nothing of its own: the names of its files are made beforehand.
struct Call {
  std::string name;
  std::function<Status()> run;
  std::function<bool()> right;
};

// Every public call on a 3 MiB text (past the sizes at which the passes and
// the restore take helper threads), with up to four threads.
std::vector<Call> calls(const test::TempDir& dir, const Bytes& input, const Bytes& archive) {
  test::writeFile(dir.file("input"), input);
  test::writeFile(dir.file("archive"), archive);
  struct Paths {
    std::string input, archive, made, restored;
  };
  const auto paths = std::make_shared<Paths>(
      Paths{dir.file("input"), dir.file("archive"), dir.file("made"), dir.file("restored")});
  const auto made = std::make_shared<Bytes>();
  const auto info = std::make_shared<Info>();
  const auto openFile = [](const std::string& path, int flags) { return platform::openFile(path.c_str(), flags, 0600); };
  const auto closeFile = [](int fd) { platform::closeFile(fd); };
  // Made before any allocation is refused, and shared by the calls.
  const auto options = std::make_shared<Options>();
  options->threads(4);
  const auto sameAsInput = [made, &input] { return *made == input; };
  const auto infoOfInput = [info, &input] { return info->original_size == static_cast<std::int64_t>(input.size()); };
  return {
      {"compressBuffer", [=, &input] { return compressBuffer(input, *made, options.get()); },
       [made, &archive] { return *made == archive; }},
      {"compressFile",
       [=] {
         const int in = openFile(paths->input, O_RDONLY);
         const int out = openFile(paths->made, O_WRONLY | O_CREAT | O_TRUNC);
         const Status result = compressFile(in, out, options.get());
         closeFile(in);
         closeFile(out);
         return result;
       },
       [paths, &archive] { return test::readFile(paths->made) == archive; }},
      {"restoreBuffer", [=, &archive] { return restoreBuffer(archive, *made, options.get()); }, sameAsInput},
      {"restoreFile",
       [=] {
         const int in = openFile(paths->archive, O_RDONLY);
         const int out = openFile(paths->restored, O_WRONLY | O_CREAT | O_TRUNC);
         const Status result = restoreFile(in, out, options.get());
         closeFile(in);
         closeFile(out);
         return result;
       },
       [paths, &input] { return test::readFile(paths->restored) == input; }},
      {"testArchive",
       [=] {
         const int in = openFile(paths->archive, O_RDONLY);
         const Status result = testArchive(in, options.get(), info.get());
         closeFile(in);
         return result;
       },
       infoOfInput},
      {"readArchiveInfo of a buffer", [=, &archive] { return readArchiveInfo(archive, *info); }, infoOfInput},
      {"readArchiveInfo of a descriptor",
       [=] {
         const int in = openFile(paths->archive, O_RDONLY);
         const Status result = readArchiveInfo(in, *info);
         closeFile(in);
         return result;
       },
       infoOfInput},
  };
}

struct Inputs {
  Inputs() {
    if (!compressBuffer(input, archive).ok()) throw std::runtime_error("cannot compress the input");
  }
  Bytes input = test::text(3 << 20, 12);
  Bytes archive;
};

const Inputs& inputs() {
  static const Inputs made;
  return made;
}

TEST(AllocationFailure, EveryCallEndsWithNoMemoryFromAnyRefusedAllocationOn) {
  test::TempDir dir;
  for (const Call& call : calls(dir, inputs().input, inputs().archive)) {
    SCOPED_TRACE(call.name);
    std::int64_t needed = 0;
    {
      const RefusedAllocations none(std::int64_t{1} << 40);
      ASSERT_TRUE(call.run().ok());
      needed = allocationsSeen;
    }
    ASSERT_TRUE(call.right());
    // Allocations on helpers may come in another order from run to run; the
    // first refused one may fall on either kind of thread.
    int refusedRuns = 0;
    for (std::int64_t allowed = 0; allowed <= needed; ++allowed) {
      SCOPED_TRACE("allocations allowed: " + std::to_string(allowed) + " of " + std::to_string(needed));
      Status result;
      {
        const RefusedAllocations refusing(allowed);
        result = call.run();
      }
      if (result.ok()) {
        EXPECT_TRUE(call.right()) << "a call that succeeds gives the right bytes";
      } else {
        EXPECT_EQ(result.code, ZEP_FAULT_NO_MEMORY) << result.message();
        EXPECT_STREQ(result.message(), "Out of memory");
        ++refusedRuns;
      }
    }
    EXPECT_GE(refusedRuns, 1);
  }
}

TEST(AllocationFailure, HelpersThatRunOutEndTheCallWithNoMemory) {
  test::TempDir dir;
  for (const Call& call : calls(dir, inputs().input, inputs().archive)) {
    SCOPED_TRACE(call.name);
    // Whether a helper allocates at all can depend on which thread took
    // which work: a few rounds of each.
    for (int round = 0; round < 5; ++round) {
      Status result;
      {
        const RefusedAllocations onHelpers(-1);
        result = call.run();
      }
      if (result.ok()) {
        EXPECT_TRUE(call.right());
      } else {
        EXPECT_EQ(result.code, ZEP_FAULT_NO_MEMORY) << result.message();
      }
    }
  }
}

TEST(AllocationFailure, AnArchiveTooShortForWhatItAnnouncesIsRefusedBeforeItsRoomIsTaken) {
  // Two byte values of 1-bit codes: a megabyte of them, announcing nearly
  // 2 GiB (the most a header may), and the header and records alone.
  Bytes full = test::buildArchive(Bytes{'a', 'b'});
  const auto announce = [](Bytes archive, std::int32_t size) {
    for (int i = 0; i < 4; ++i) archive[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(size >> (8 * i));
    return archive;
  };
  Bytes codes = full;
  codes.resize(8 + (1 << 20), 0x5A);
  const std::vector<std::pair<const char*, Bytes>> cases = {
      {"a megabyte of codes", announce(codes, static_cast<std::int32_t>(ZEP_MAX_INPUT_BYTES))},
      {"the records only", announce(full, static_cast<std::int32_t>(ZEP_MAX_INPUT_BYTES))},
  };
  for (const auto& [name, archive] : cases) {
    SCOPED_TRACE(name);
    for (const int threads : {1, 4}) {
      Options options;
      options.threads(threads);
      Bytes restored;
      Status result;
      std::size_t asked = 0;
      {
        const RefusedAllocations none(std::int64_t{1} << 40);
        result = restoreBuffer(archive, restored, &options);
        asked = bytesAsked;
      }
      EXPECT_EQ(result.code, ZEP_FAULT_CUT_OFF);
      EXPECT_TRUE(restored.empty());
      // The reader and its tables only: far less than the megabyte of bytes
      // the codes would restore.
      EXPECT_LT(asked, std::size_t{256} << 10) << "bytes allocated";
    }
    Info info;
    EXPECT_EQ(readArchiveInfo(archive, info).code, ZEP_FAULT_CUT_OFF);
  }
}

}  // namespace
}  // namespace zep
