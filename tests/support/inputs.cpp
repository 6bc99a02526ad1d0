// SPDX-License-Identifier: MIT
// The tests' inputs.
#include "tests/support/inputs.h"

#include <algorithm>
#include <array>
#include <random>
#include <stdexcept>

namespace zep::test {

// Builds the tests' byte vectors from fixed arguments. Each random generator seeds a state of its
// own on entry, so calls do not affect one another and their order does not matter. The text comes
// from a small arithmetic generator over a word list, the other random inputs from std::mt19937.
// sampleInputs calls these generators with set sizes and seeds, so changing one changes what the
// round-trip tests run over.
Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes text(std::size_t size, unsigned seed) {
  static const std::array<std::string, 10> words = {"the ",   "archive ", "of ",    "a ",   "file ",
                                                    "holds ", "its ",     "codes\n", "ZeP ", "tree "};
  Bytes bytes;
  unsigned state = seed;
  while (bytes.size() < size) {
    state = state * 1103515245U + 12345U;
    // The index comes from the upper bits because the low bits of such a generator repeat after
    // short periods.
    const std::string& word = words[(state >> 16) % words.size()];
    bytes.insert(bytes.end(), word.begin(), word.end());
  }
  // The last word may overshoot by up to 7 bytes and is cut here.
  bytes.resize(size);
  return bytes;
}

Bytes lettersAndAnyByte(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (auto& b : bytes) {
    const unsigned draw = random() % 64;
    // Draws 0 to 59 become letters, 59 giving 59 % 26 = 7, an 'h'; the other 4 of 64 take a second
    // draw for the byte.
    b = static_cast<std::uint8_t>(draw < 60 ? 'a' + draw % 26 : random() % 256);
  }
  return bytes;
}

Bytes skewed(std::size_t size, unsigned seed, double p) {
  std::mt19937 random(seed);
  std::geometric_distribution<int> draw(p);
  Bytes bytes(size);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(draw(random) % 256);
  return bytes;
}

Bytes uniform(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> draw(0, 255);
  Bytes bytes(size);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(draw(random));
  return bytes;
}

Bytes skewedOver(std::size_t size, unsigned seed, int values) {
  std::mt19937 random(seed);
  std::geometric_distribution<int> draw(0.3);
  Bytes bytes(size);
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(draw(random) % values);
  // `values` must be at least 1; with 40, a draw of 43 folds to 3.
  return bytes;
}

Bytes everyValue(std::size_t rounds, int step) {
  // An odd step shares no factor with 256, so a round repeats no value; a step of 2 would give 128
  // values twice.
  if (step % 2 == 0) throw std::invalid_argument("an even step misses byte values");
  Bytes bytes;
  for (std::size_t round = 0; round < rounds; ++round) {
    for (int v = 0; v < 256; ++v) {
      bytes.push_back(static_cast<std::uint8_t>((static_cast<std::size_t>(v * step) + round) % 256));
    }
  }
  return bytes;
}

std::vector<std::int64_t> fibonacciCounts(int values) {
  std::vector<std::int64_t> counts;
  std::int64_t a = 1;
  std::int64_t b = 1;
  for (int v = 0; v < values; ++v) {
    counts.push_back(a);
    // Runs two terms ahead of the count stored, so `values` can be at most 90 before this sum
    // overflows.
    const std::int64_t next = a + b;
    a = b;
    b = next;
  }
  return counts;
}

// The length grows about 1.6 times with each value: 30 values already make 2,178,308 bytes.
Bytes fibonacciBytes(int values) {
  // v * 7 stays a distinct byte value for all 37 values that fit 256.
  if (values > 37) throw std::invalid_argument("too many values for distinct bytes");
  Bytes bytes;
  const std::vector<std::int64_t> counts = fibonacciCounts(values);
  for (std::size_t v = 0; v < counts.size(); ++v) {
    bytes.insert(bytes.end(), static_cast<std::size_t>(counts[v]), static_cast<std::uint8_t>(v * 7));
  }
  std::mt19937 random(4);
  std::shuffle(bytes.begin(), bytes.end(), random);
  return bytes;
}

namespace {

// Every byte value, value v 1 + v % 7 times, shuffled: all 256 leaves, with
// codes of a few lengths.
Bytes everyValueUnevenly() {
  Bytes bytes;
  std::mt19937 random(21);
  for (int value = 0; value < 256; ++value) bytes.insert(bytes.end(), 1 + value % 7, static_cast<std::uint8_t>(value));
  std::shuffle(bytes.begin(), bytes.end(), random);
  return bytes;
}

}  // namespace

// Every call builds all the inputs anew, the large ones included.
std::vector<SampleInput> sampleInputs() {
  return {
      {"one byte", Bytes{0x41}},
      {"two values", Bytes{0x41, 0x42}},
      // A whole byte of completion bits follows, and cutting it off loses
      // nothing.
      {"codes end on a byte", Bytes{0x41, 0x41, 0x41}},
      {"ten bytes", bytesOf("aaaaabbc d")},
      {"every value", everyValue(3, 7)},
      {"every value, counts that differ", everyValueUnevenly()},
      {"one value", Bytes(3000, 0x7F)},
      {"byte value 0 only", Bytes(5000, 0)},
      {"every value, 8-bit codes", everyValue(40, 1)},
      {"Fibonacci chain of 30 values", fibonacciBytes(30)},
      {"text across blocks", text(25000, 1)},
      {"skewed", skewed(90 * 1024, 22, 1.0 / 5)},
      {"200 KB of letters and any byte", lettersAndAnyByte(200000, 22)},
      {"text past the window", text(300 * 1024, 21)},
      {"skewed, several chunks", skewedOver(300 * 1024, 2, 40)},
      {"text past the threaded size", text(1536 * 1024 + 777, 3)},
  };
}

}  // namespace zep::test
