// Starting and joining helper threads, the core count and the thread count
// of a pass, the failures carried from helpers, and the test limit on thread
// starts.
#include "threads/helper_threads.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

namespace zep {
namespace {

std::atomic<int> startsLeft{-1};

// Takes one start from the count: a failed exchange reloads `left`, so two threads can't spend the
// same one. With 1 left, the loser rereads 0 and gets false; -1 skips the loop and means no limit.
bool startAllowed() {
  int left = startsLeft.load();
  while (left > 0 && !startsLeft.compare_exchange_weak(left, left - 1)) {
  }
  return left != 0;
}

}  // namespace

unsigned usableCores() {
  // hardware_concurrency() may return 0 when the count is unknown.
  unsigned cores = std::max(1u, std::thread::hardware_concurrency());
#if !defined(__EMSCRIPTEN__)  // WebAssembly has no affinity: its one thread is the count
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    cores = std::min(cores, static_cast<unsigned>(std::max(1, CPU_COUNT(&allowed))));
  }
#endif
  return cores;
}

int threadsForPass(int allowed, int preferred) {
  int count = preferred;
  if (const char* wanted = std::getenv("ZEP_THREADS"); wanted != nullptr && *wanted != '\0') {
    char* end = nullptr;
    const long asked = std::strtol(wanted, &end, 10);
    // Text after the number voids it: on 8 cores "64" gives 8, while "4x" or "0" leaves
    // `preferred`. The minimum is taken as a long, before the cast could cut a huge value.
    if (*end == '\0' && asked >= 1) count = static_cast<int>(std::min<long>(asked, usableCores()));
  }
  if (allowed > 0) count = std::min(count, allowed);
  return std::clamp(count, 1, static_cast<int>(usableCores()));
}

bool HelperThread::start(std::function<void()> body) {
  // An earlier thread still uses body_, so it must end before body_ is replaced.
  join();
  if (!startAllowed()) return false;
  try {
    // On the heap, because the new thread runs it through a pointer after start() has returned.
    body_ = std::make_unique<std::function<void()>>(std::move(body));
  } catch (const std::bad_alloc&) {
    return false;
  }
  pthread_attr_t attributes;
  if (::pthread_attr_init(&attributes) != 0) return false;
  ::pthread_attr_setstacksize(&attributes, STACK_BYTES);
  started_ = ::pthread_create(&thread_, &attributes, &HelperThread::enter, body_.get()) == 0;
  ::pthread_attr_destroy(&attributes);
  if (!started_) body_.reset();
  return started_;
}

void HelperThread::join() {
  if (!started_) return;
  ::pthread_join(thread_, nullptr);
  started_ = false;
  body_.reset();
}

void* HelperThread::enter(void* body) {
  (*static_cast<std::function<void()>*>(body))();
  return nullptr;
}

void HelperFailure::keep(std::exception_ptr thrown) noexcept {
  std::lock_guard<std::mutex> lock(mutex_);
  if (first_ == nullptr) first_ = std::move(thrown);
  // Set after first_, so whoever sees failed() finds an exception to rethrow.
  failed_.store(true, std::memory_order_release);
}

void HelperFailure::rethrow() {
  if (!failed()) return;
  std::exception_ptr thrown;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Copied, not moved: each later call throws it again.
    thrown = first_;
  }
  std::rethrow_exception(thrown);
}

void limitThreadStartsForTesting(int allowed) { startsLeft = allowed < 0 ? -1 : allowed; }

}  // namespace zep
