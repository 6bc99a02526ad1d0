// SPDX-License-Identifier: MIT
// Archives damaged to order: cut short, or with a header field overwritten.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tests/support/test_files.h"

namespace zep::test {

// The first `length` bytes.
Bytes cut(Bytes archive, std::size_t length);

// `value` written over the `width` bytes at `offset`, least significant byte
// first, as the header holds its numbers.
Bytes withField(Bytes archive, std::size_t offset, std::int32_t value, int width);

}  // namespace zep::test
