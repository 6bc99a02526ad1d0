// SPDX-License-Identifier: MIT
// Fewer CPUs on Windows: the process's affinity mask, which is the one the
// library asks for.
#include "tests/support/cpu_mask.h"

#include <windows.h>

#include <climits>

namespace zep::test {

bool onCpus(int count, const std::function<void()>& body) {
  DWORD_PTR original = 0;
  DWORD_PTR system = 0;
  const HANDLE process = ::GetCurrentProcess();
  if (!::GetProcessAffinityMask(process, &original, &system)) return false;
  DWORD_PTR narrowed = 0;
  int taken = 0;
  for (unsigned cpu = 0; cpu < sizeof original * CHAR_BIT && taken < count; ++cpu) {
    const DWORD_PTR bit = DWORD_PTR{1} << cpu;
    if ((original & bit) != 0) {
      narrowed |= bit;
      ++taken;
    }
  }
  if (taken < count || !::SetProcessAffinityMask(process, narrowed)) return false;
  body();
  ::SetProcessAffinityMask(process, original);
  return true;
}

}  // namespace zep::test
