// SPDX-License-Identifier: MIT
// The screens of a restore: "Decompressing Zep..." with the percentage done
// rewritten right after it, and the finish screen written over the last
// percentage.
#pragma once

#include <cstdint>

#include "shared/console/console.h"

namespace zep {

// Where every percentage and the finish text go: the cursor right after
// "Decompressing Zep...".
struct StatusPosition {
  std::int16_t statusRow = 1;
  std::int16_t statusColumn = 1;
};

// The share of the restore done that the screen shows: (bytesRestored x 100)
// / originalSize, the whole percentage of the bytes the header announces,
// dropping the fraction; computed in 64 bits so that it is exact for every
// size.
std::int32_t percentDone(std::int64_t bytesRestored, std::int32_t originalSize);

// Clears the screen in blue on light grey and writes the status text.
StatusPosition showDecodingStart(Console& console);
// The percentage as numbers are written, then "%"; colours as they are.
void showPercentage(Console& console, const StatusPosition& position, std::int32_t percent);
// The notice of an archive that ends right after its last code, without
// the whole completion byte that should follow: every byte was restored,
// but the file was cut.
inline constexpr const char* LACKS_LAST_BYTE_NOTICE = "The Archive Lacks Its Last Byte";

// " Zep Decompression:", "FINISHED" and an empty row, leaving colour 8 set
// for the prompt; with `lacksLastByte`, LACKS_LAST_BYTE_NOTICE in red on
// the row after "FINISHED", before the empty one.
void showFinishScreen(Console& console, const StatusPosition& position, bool lacksLastByte = false);

}  // namespace zep
