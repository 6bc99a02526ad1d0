// SPDX-License-Identifier: MIT
// The restored byte counts a restore reports, heard as the percentages
// zep-down shows for them.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "decompressor/restore_screens.h"
#include "format/archive_format.h"
#include "common/pass_control.h"

namespace zep::test {

class PercentObserver final : public PassObserver {
 public:
  // The size the archive's header announces is what the percentages are of.
  PercentObserver(std::span<const std::uint8_t> archive, std::function<void(std::int32_t)> onPercent)
      : size_(decodeHeader(archive.data(), archive.size()).originalSize), onPercent_(std::move(onPercent)) {}
  void restored(std::int64_t bytesRestored) override { onPercent_(percentDone(bytesRestored, size_)); }
  PassControl control() { return PassControl{this, nullptr}; }

 private:
  std::int32_t size_;
  std::function<void(std::int32_t)> onPercent_;
};

}  // namespace zep::test
