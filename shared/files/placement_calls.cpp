// SPDX-License-Identifier: MIT
// The recorder the placing calls tell (the calls themselves are the
// system's: placement_calls_posix.cpp, placement_calls_windows.cpp).
#include "shared/files/placement_calls.h"

#include <atomic>

namespace zep {
namespace {

std::atomic<PlacementRecorder> recorder{nullptr};

}  // namespace

void setPlacementRecorder(PlacementRecorder told) { recorder.store(told); }

void recordPlacement(PlacementStep step, const std::string& name) {
  if (const PlacementRecorder told = recorder.load()) told(PlacementCall{step, name});
}

}  // namespace zep
