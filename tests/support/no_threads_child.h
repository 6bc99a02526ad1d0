// SPDX-License-Identifier: MIT
// A piece of a test run where no second thread can be started, so that
// what the library does without helpers can be seen: one implementation per
// system (no_threads_child_posix.cpp, _windows.cpp, chosen by the build).
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace zep::test {

// Runs `body` in a child process that may have no thread but its first, and
// gives what it returned; nullopt, with the reason in `whyNot`, where no such
// child can be had (not root, or a system with no limit on threads).
std::optional<bool> inChildWithoutThreads(const std::function<bool()>& body, std::string& whyNot);

}  // namespace zep::test
