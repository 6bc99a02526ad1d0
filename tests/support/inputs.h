// SPDX-License-Identifier: MIT
// Inputs for the tests, made to order from a size and a seed: text, letters
// with any byte now and then, bytes of a skewed or a uniform spread, every byte value equally often, and counts
// that grow like the Fibonacci numbers (the deepest trees); and the one set of
// sample inputs the round-trip tests share. The same size and seed always
// give the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace zep::test {

Bytes bytesOf(const std::string& text);

// Words and line ends, as a text file holds them: few byte values, many
// repeats.
Bytes text(std::size_t size, unsigned seed);

// Mostly lower-case letters, one byte in sixteen of any value: counts like a
// text's, over a tree of nearly all 256 values.
Bytes lettersAndAnyByte(std::size_t size, unsigned seed);

// Byte k with probability p(1-p)^k, folded into 0..255: a small p spreads
// the values, a large one makes a few of them common.
Bytes skewed(std::size_t size, unsigned seed, double p);

// Every byte value equally likely.
Bytes uniform(std::size_t size, unsigned seed);

// Bytes drawn about geometrically from the first `values` byte values: a
// tree of exactly that many leaves, some of them rare.
Bytes skewedOver(std::size_t size, unsigned seed, int values);

// `rounds` rounds of all 256 byte values, each once: round r holds
// (v * step + r) mod 256 for v = 0..255, so an odd step visits every value.
// All counts being equal, every code is 8 bits long.
Bytes everyValue(std::size_t rounds, int step = 1);

// 1, 1, 2, 3, 5, ...: with these counts every join takes the subtree so far
// and the next value, a chain with one value per level, so `values` values
// give a longest code of values - 1 bits.
std::vector<std::int64_t> fibonacciCounts(int values);

// Those counts as an input: value v * 7 for the v-th count, the bytes
// shuffled.
Bytes fibonacciBytes(int values);

// An input with something to get wrong, named for the failure messages.
struct SampleInput {
  std::string name;
  Bytes input;
};

// The one set of inputs the tests that restore what was compressed run over
// (buffers, files, joined archives, the stream decoder, the damage sweep):
// a single value (a one-sided root, every code the bit 1), two values,
// codes that end on a byte boundary, codes of several lengths, byte value 0
// alone, every byte value (all codes 8 bits, and counts that differ), a deep
// chain, and inputs past one input block, one chunk, the decoder's window
// and the size at which the helper threads start.
std::vector<SampleInput> sampleInputs();

}  // namespace zep::test
