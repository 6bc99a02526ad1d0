// The two ways both coders can go: the fast paths the programs take, and
// the plain bit-by-bit loops that are the reference every fast path must
// match byte for byte.
#pragma once

namespace zep {

enum class CodingPath { FAST, BIT_BY_BIT };

}  // namespace zep
