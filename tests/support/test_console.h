// SPDX-License-Identifier: MIT
// A console (a terminal) whose keyboard the test types on, for reads that
// wait on a person: one implementation per system (test_console_posix.cpp,
// a pseudo terminal; _windows.cpp, the process's console), chosen by the
// build. The console reads whole lines, as it does when a program starts.
#pragma once

#include <memory>
#include <string>

namespace zep::test {

class TestConsole {
 public:
  virtual ~TestConsole() = default;
  // The console's input as the C runtime's descriptor, for the library.
  virtual int fd() const = 0;
  // Types the keys; '\n' is Enter. False when the console took none.
  virtual bool type(const std::string& keys) = 0;
  // Ends a read that still waits, whatever it waits for: the way out of a
  // test whose read missed its cancel flag.
  virtual void breakOffReads() = 0;
};

// nullptr, with the reason in `whyNot`, where the system gives none.
std::unique_ptr<TestConsole> openTestConsole(std::string& whyNot);

}  // namespace zep::test
