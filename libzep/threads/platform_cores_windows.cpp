// SPDX-License-Identifier: MIT
// The affinity's cores on Windows.
#include "threads/platform_cores.h"

#include <windows.h>

#include <bitset>
#include <climits>

namespace zep::platform {

// Not the C++ runtime's count, which mingw-w64 takes from the affinity.
unsigned machineCores() {
  SYSTEM_INFO system{};
  ::GetSystemInfo(&system);
  return system.dwNumberOfProcessors;
}

unsigned affinityCores() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (!::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) || process == 0) return 0;
  // The mask of the process's processor group: a process runs in one group
  // (at most 64 cores) unless it asks for more, which this library does not.
  return static_cast<unsigned>(std::bitset<sizeof process * CHAR_BIT>(process).count());
}

}  // namespace zep::platform
