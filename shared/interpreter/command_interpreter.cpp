// The rename command, carried out without a shell: the line is parsed here,
// the names are looked up like every typed name, and the file system is
// asked for a rename that never replaces an existing entry.
#include "shared/interpreter/command_interpreter.h"

#include <sys/stat.h>

#include <cerrno>

#include "shared/blockio/file_lookup.h"
#include "shared/console/break_key.h"
#include "shared/interpreter/command_line.h"
#include "shared/interpreter/rename_file.h"

namespace zep {
namespace {

std::string reasonForErrno(int error) {
  switch (error) {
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
    default: return "the file system refused it";
  }
}

// The message that refuses the rename, or nothing when it was done.
std::string carryOutRename(const RenameRequest& request) {
  const std::optional<std::string> from = lookUpFile(request.oldName);
  if (!from) return "Rename refused: file not found";
  struct stat status {};
  if (::lstat(from->c_str(), &status) != 0) return "Rename refused: " + reasonForErrno(errno);
  if (S_ISDIR(status.st_mode)) return "Rename refused: not a file";
  // A new name ending in '/' names a directory, never a file.
  if (request.newName.back() == '/') return "Rename refused: invalid new name";
  const std::optional<std::string> to = lookUpNewName(request.newName);
  if (!to) return "Rename refused: path not found";
  const int error = renameWithoutReplacing(*from, *to);
  if (error != 0) return "Rename refused: " + reasonForErrno(error);
  return "";
}

}  // namespace

void runCommandLine(const std::string& line, Console& console) {
  checkBreak();
  const ParsedCommand parsed = parseCommandLine(line);
  const std::string message = parsed.rename ? carryOutRename(*parsed.rename) : parsed.refusal;
  if (!message.empty()) console.writeText(message, true);
}

}  // namespace zep
