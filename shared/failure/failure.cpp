// Failure messages, in the system's own words, and the throw that ends a run.
#include "shared/failure/failure.h"

#include <cerrno>

namespace zep {

// Turns failures into a thrown RunStop of kind Error, so neither stop function returns to its
// caller. For a system call, stopWithErrno looks up the text with messageForErrno and passes it
// on.
void stopWithError(std::string message) {
  throw RunStop{StopKind::Error, std::move(message), 0};
}

std::string messageForErrno(int error) {
  switch (error) {
    case ENOENT: return "File not found";
    case ENOTDIR: return "Path not found";
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY: return "Permission denied";
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return "Disk full";
    case ENAMETOOLONG:
    case EINVAL:
    case EILSEQ: return "Bad file name";
    case EMFILE:
    case ENFILE: return "Too many files";
    case EIO: return "Device I/O error";
    case ENXIO:
    case ENODEV:
    case EAGAIN: return "Disk not ready";
    case ENOMEM: return "Out of memory";
    // Any code not listed above, 0 included, gets this general message.
    default: return "Path/File access error";
  }
}

void stopWithErrno(int error) { stopWithError(messageForErrno(error)); }

}  // namespace zep
