// SPDX-License-Identifier: MIT
// The rename command, carried out without a shell: the line is parsed here,
// its names are looked up like every typed name and held against what the
// run made, and the file system is asked for a rename that never replaces an
// existing entry.
#include "shared/interpreter/command_interpreter.h"

#include <cerrno>

#include "shared/files/file_lookup.h"
#include "shared/stop/run_stop.h"
#include "shared/interpreter/rename_line.h"
#include "shared/files/file_moves.h"
#include "shared/interpreter/system_names.h"

namespace zep {
namespace {

std::string reasonFor(const FileStep& step) {
  if (step.refusal() != FileStep::Refusal::NONE) return "not the file this run made";
  switch (step.error()) {
    case EEXIST:
    case ENOTEMPTY: return "a file of the new name exists";
    case EXDEV: return "the new name is on another file system";
    case ENOENT:
    case ENOTDIR: return "path not found";
    case EACCES:
    case EPERM:
    case EROFS: return "access denied";
    case ENAMETOOLONG: return "name too long";
    case EINVAL: return "invalid new name";
    case EBUSY: return "the file is in use";
    default: return "the file system refused it";
  }
}

std::string refusedFor(const FileStep& step) { return "Rename refused: " + reasonFor(step); }

// The message that refuses the rename, or nothing when it was done.
CommandOutcome carryOutRename(const RenameRequest& request, const RenameIntent& intent) {
  // The line's old name may be spelt in another case, or be a name the line
  // only came to by its splitting; it counts only when it leads to the very
  // file the run made.
  const std::optional<std::string> from = lookUpFile(request.oldName);
  if (!from) return {"Rename refused: file not found"};
  if (identityOfEntry(*from) != intent.made) return {refusedFor(FileStep::Refusal::NOT_THE_EXPECTED_FILE)};
  // Names that this system takes for one name are one: on Windows, spelt
  // in another case.
  if (!sameNameHere(request.newName, intent.newName)) return {"Rename refused: not the new name intended"};
  // A new name ending in '/' names a directory, never a file.
  if (request.newName.back() == '/') return {"Rename refused: invalid new name"};
  if (const std::optional<std::string> refusal = newNameRefusalHere(request.newName)) {
    return {"Rename refused: " + *refusal};
  }
  const std::optional<std::string> to = lookUpNewName(request.newName);
  if (!to) return {"Rename refused: path not found"};
  const FileStep moved = moveWithoutReplacing(WORKING_DIRECTORY, intent.madePath, WORKING_DIRECTORY, *to, intent.made);
  if (!moved.done()) return {refusedFor(moved), moved.error()};
  return {};
}

}  // namespace

CommandOutcome runCommandLine(const std::string& line, const RenameIntent& intent) {
  checkStopSignal();
  const ParsedCommand parsed = parseRenameLine(line);
  return parsed.rename ? carryOutRename(*parsed.rename, intent) : CommandOutcome{parsed.refusal};
}

}  // namespace zep
