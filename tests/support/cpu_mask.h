// SPDX-License-Identifier: MIT
// Running a piece of a test on fewer CPUs than the process may use, so that
// what a count of cores decides can be seen on any machine: one
// implementation per system (cpu_mask_posix.cpp, _windows.cpp, chosen by
// the build), narrowing what the library's core count reads there.
#pragma once

#include <functional>

namespace zep::test {

// Runs `body` bound to the first `count` CPUs the process may use now;
// false (and `body` not run) when it may use fewer.
bool onCpus(int count, const std::function<void()>& body);

}  // namespace zep::test
