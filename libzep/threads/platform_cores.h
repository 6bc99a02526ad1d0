// SPDX-License-Identifier: MIT
// How many cores the machine has and the system lets this process run on:
// one implementation per system (platform_cores_posix.cpp, _windows.cpp,
// chosen by the build).
#pragma once

namespace zep::platform {

// The machine's cores that are online, whatever the affinity; 0 when the
// system does not say.
unsigned machineCores();

// The cores of the process's affinity, asked anew on every call (a process
// or its parent may narrow it at any time); 0 when the system does not say.
unsigned affinityCores();

}  // namespace zep::platform
