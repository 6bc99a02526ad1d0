// SPDX-License-Identifier: MIT
// Failure messages, in the system's own words, and the throws that end a run.
#include "shared/stop/run_stop.h"

#include <cerrno>
#include <csignal>

#include "shared/signals/stop_signals.h"

namespace zep {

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
#ifdef EDQUOT  // a quota: POSIX's alone
    case EDQUOT:
#endif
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
    default: return "Path/File access error";
  }
}

void stopWithErrno(int error) { stopWithError(messageForErrno(error)); }

void checkStopSignal() {
  const int signalNumber = stopSignal();
  if (signalNumber == 0) return;
  if (signalNumber == SIGINT) throw RunStop{StopKind::Break, "*Break*", SIGINT};
  throw RunStop{StopKind::Terminate, "", signalNumber};
}

void stopOnFault(const Result& result) {
  if (result.ok()) return;
  if (result.fault == Fault::IO) stopWithErrno(result.error);
  // zep-up's own word for an input past the 32-bit counts.
  if (result.fault == Fault::INPUT_TOO_LONG) stopWithError("Overflow");
  if (result.fault == Fault::CANCELLED) {
    checkStopSignal();
    // Raised by someone else than the signal handlers: the break all the same.
    throw RunStop{StopKind::Break, "*Break*", 0};
  }
  stopWithError(std::string(faultMessage(result.fault)));
}

}  // namespace zep
