// SPDX-License-Identifier: MIT
// A pseudo-terminal pair for the tests: the program's side (slave) is a real
// terminal of a given size, the test's side (master) reads what was drawn
// and types keys.
#pragma once

#include <string>

namespace zep::test {

struct PseudoTerminal {
  explicit PseudoTerminal(int rows = 25, int columns = 80);
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  // Everything the program side has written so far.
  std::string drain() const;
  void type(const std::string& keys) const;

  int master = -1;
  int slave = -1;
};

}  // namespace zep::test
