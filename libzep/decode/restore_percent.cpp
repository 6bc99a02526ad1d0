// The restore's percentage.
#include "decode/restore_percent.h"

namespace zep {

std::int32_t percentDone(std::int64_t bytesRestored, std::int32_t originalSize) {
  return static_cast<std::int32_t>(bytesRestored * 100 / originalSize);
}

}  // namespace zep
