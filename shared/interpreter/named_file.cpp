// SPDX-License-Identifier: MIT
// The likeness of an open file, from the C runtime's status on both systems
// (the Windows one fills in what it knows of it, likeness_windows.cpp asks
// the file itself for the rest).
#include "shared/interpreter/named_file.h"

#include <sys/stat.h>

#include <cerrno>

namespace zep {

int likenessOfOpen(int fd, Likeness& likeness) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return errno;
  likeness = likenessOf(fd, status, false);
  return 0;
}

}  // namespace zep
