// SPDX-License-Identifier: MIT
// What a step on a file by name (a move, a removal, a placing) came to:
// done; refused by the step itself for what a name led to when it looked
// once more; or failed with the system's errno. The refusals are the steps'
// own findings, not errors of the system, and are named apart from errno.
#pragma once

namespace zep {

class FileStep {
 public:
  enum class Refusal {
    NONE,
    // The name to move or remove no longer leads to the expected file.
    NOT_THE_EXPECTED_FILE,
    // The name to be replaced no longer leads to the file it named when the
    // run looked at it.
    TARGET_CHANGED,
  };

  // Done.
  FileStep() = default;
  // Refused for what a name leads to.
  FileStep(Refusal refusal) : refusal_(refusal) {}  // NOLINT: a refusal is a step's result as it stands
  // Failed with the system's `error` (an errno; 0 is done).
  static FileStep failed(int error) {
    FileStep step;
    step.error_ = error;
    return step;
  }

  bool done() const { return refusal_ == Refusal::NONE && error_ == 0; }
  Refusal refusal() const { return refusal_; }
  // The system's errno of a failed step; 0 for one done or refused.
  int error() const { return error_; }

  friend bool operator==(const FileStep&, const FileStep&) = default;

 private:
  Refusal refusal_ = Refusal::NONE;
  int error_ = 0;
};

}  // namespace zep
