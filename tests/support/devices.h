// SPDX-License-Identifier: MIT
// The system's devices and special descriptors a test opens by path, for
// descriptors that are no regular file, and a file's length set without
// writing it: one implementation per system
// (devices_posix.cpp, _windows.cpp, chosen by the build). Where a system
// has no such thing, the reason is given for the test's skip.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zep::test {

// A device that reads without being a file: /dev/zero, or NUL.
std::string readableDevice();
// A device whose every write fails for want of room (ENOSPC).
std::optional<std::string> alwaysFullDevice(std::string& whyNot);
// Sets the file's length, as a sparse file where the system makes one;
// false when it cannot.
bool setFileLength(int fd, std::int64_t length);
// A descriptor of the directory, open for reading; -1 and the reason where
// the system's C runtime opens none.
int openDirectory(const std::string& path, std::string& whyNot);

}  // namespace zep::test
