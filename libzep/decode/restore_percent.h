// The share of a restore done, as a whole percentage of the bytes the header
// announces.
#pragma once

#include <cstdint>

namespace zep {

// (bytesRestored x 100) / originalSize, dropping the fraction; computed in
// 64 bits so that it is exact for every size.
std::int32_t percentDone(std::int64_t bytesRestored, std::int32_t originalSize);

}  // namespace zep
