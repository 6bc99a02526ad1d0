// SPDX-License-Identifier: MIT
// The byte swap of a 64-bit word, the one instruction the stream's words
// need on a little-endian machine, in the one place that knows the
// instruction sets: the compilers give it one instruction on every machine
// but WebAssembly.
#pragma once

#include <cstdint>

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

namespace zep {

#if defined(__wasm_simd128__)
// WebAssembly has no byte swap: the compiler spells one out in about twenty
// shifts and masks, on the path of every word the coding and decoding loops
// move. One shuffle of a vector lane does it (the browser page's engine).
inline std::uint64_t swappedBytes(std::uint64_t word) {
  const v128_t lanes = wasm_i64x2_splat(static_cast<std::int64_t>(word));
  return static_cast<std::uint64_t>(
      wasm_i64x2_extract_lane(wasm_i8x16_shuffle(lanes, lanes, 7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8), 0));
}
#else
inline std::uint64_t swappedBytes(std::uint64_t word) { return __builtin_bswap64(word); }
#endif

}  // namespace zep
