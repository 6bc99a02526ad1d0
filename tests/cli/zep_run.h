// SPDX-License-Identifier: MIT
// What zep's tests share (cli/zep_program_test.cpp, cli/zep_cases_test.cpp):
// the inputs and archives they give zep, and zep run in a directory with its
// standard output apart from its messages.
#pragma once

#include <fcntl.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/archive_builder.h"
#include "tests/support/inputs.h"
#include "tests/support/test_files.h"
#include "zep/zep.hpp"

namespace zep::test {

inline Bytes archiveOf(const Bytes& input) {
  Bytes archive;
  const Status result = compressBuffer(input, archive);
  if (!result) throw std::runtime_error("compressBuffer failed");
  return archive;
}

inline std::string stringOf(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

inline Bytes joined(Bytes first, const Bytes& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

inline const Bytes TEXT = test::text(20000, 1);
inline const Bytes OTHER = test::text(3000, 2);
inline const Bytes ARCHIVE = archiveOf(TEXT);
inline const Bytes OTHER_ARCHIVE = archiveOf(OTHER);
inline const Bytes DAMAGED = Bytes(ARCHIVE.begin(), ARCHIVE.begin() + static_cast<std::ptrdiff_t>(ARCHIVE.size() / 2));
// "AAA", whose codes end on a byte, without the whole zero byte after them:
// 11 bytes that restore it.
inline const Bytes NO_COMPLETION_BYTE = {0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x60, 0x0C, 0x17};
// Announces 1000 bytes in 12, and its first code walks into an absent branch.
inline const Bytes TOO_SHORT = test::archiveOf(1000, 1, 0, {innerRecord(1, ABSENT), leafRecord(65)}, "000");

struct ZepRun {
  ProgramResult result;  // `output` is standard error alone
  Bytes standardOutput;
};

// Runs zep in `directory`; standard output goes to a file of its own, so
// that it is seen apart from the messages.
inline ZepRun runZep(const std::string& directory, const std::vector<std::string>& arguments, const std::string& input = "",
           const std::string& program = ZEP_PROGRAM) {
  TempDir outputDir;
  const std::string outputPath = outputDir.file("stdout");
  File output;
  if (!File::open(outputPath, O_WRONLY | O_CREAT | O_TRUNC, output, 0600)) {
    throw std::runtime_error("cannot make the standard output file");
  }
  ProgramRun run;
  run.arguments = arguments;
  run.directory = directory;
  run.input = input;
  run.outputFd = output.fd();
  ZepRun done;
  done.result = runProgram(program, run);
  output = File();
  done.standardOutput = readFile(outputPath);
  return done;
}

inline std::map<std::string, Bytes> filesIn(const TempDir& dir) {
  std::map<std::string, Bytes> files;
  for (const std::string& name : dir.entries()) files[name] = readFile(dir.file(name));
  return files;
}

}  // namespace zep::test
