// SPDX-License-Identifier: MIT
// The command interpreter both programs hand their rename line to. It runs
// the line itself; no shell is ever started. A line is only ever carried out
// as the move of the one file the run made to the name the run means to give
// it: the caller says which file and which name, and a line that, read with
// the interpreter's own word splitting and name lookup, says anything else
// is refused without touching a file.
#pragma once

#include <string>

#include "shared/files/file_identity.h"

namespace zep {

// What the run made and what it is to be called.
struct RenameIntent {
  std::string madePath;  // where the run left the file
  FileIdentity made;     // the file itself
  std::string newName;   // the new name, as the rename line is meant to give it
};

// What became of a line: the rename done, or the one-line message that
// refuses it, for the caller to show.
struct CommandOutcome {
  std::string refusal;
  int moveError = 0;  // the errno of a move the file system refused, else 0
  bool done() const { return refusal.empty(); }
};

// Carries out one command line under `intent`: the line's first name must
// lead to `intent.made` and its second name must be `intent.newName`; the
// entry moved is the one at `intent.madePath`, and never over an existing
// entry.
CommandOutcome runCommandLine(const std::string& line, const RenameIntent& intent);

}  // namespace zep
