// SPDX-License-Identifier: MIT
// The output completed and placed; what is at its name and how the output
// is made there are the system's (safe_output_posix.cpp,
// safe_output_windows.cpp).
#include "zep/safe_output.h"

#include <cerrno>

#include "shared/files/file_identity.h"
#include "zep/system_calls.h"

namespace zep::cli {

bool SafeOutput::targetIs(const FileIdentity& file) const {
  return identityOfTargetAt(directory_.fd(), base_) == file;
}

int SafeOutput::complete(const Likeness& likeness, Durability durability) {
  if (stream_.valid()) return stream_.close();
  return created_.complete(likeness, durability);
}

SafeOutput::Placement SafeOutput::place(bool replace, int& error) {
  error = 0;
  if (!created_.exists()) return Placement::PLACED;
  // With -f what is there goes, but only that: a file put there since the
  // job looked stays. Where nothing was, nothing is replaced.
  const FileStep placed = created_.placeAs(base_, Placing{replace && seen_.has_value(), seen_});
  if (placed.done()) return Placement::PLACED;
  if (placed.error() == EEXIST || placed.refusal() == FileStep::Refusal::TARGET_CHANGED) {
    return Placement::TARGET_EXISTS;
  }
  error = placed.refusal() == FileStep::Refusal::NOT_THE_EXPECTED_FILE ? NAME_NOW_ANOTHER_FILE : placed.error();
  return Placement::FAILED;
}

}  // namespace zep::cli
