// Test helpers: scratch directories, whole-file reads and writes, and running
// the built programs with a given standard input, directory and environment.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zep::test {

using Bytes = std::vector<std::uint8_t>;

// A fresh directory under the system's temporary directory, removed with its
// contents when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // Names of the entries in the directory, sorted.
  std::vector<std::string> entries() const;

 private:
  std::string path_;
};

Bytes readFile(const std::string& path);
void writeFile(const std::string& path, const Bytes& bytes);
void writeFile(const std::string& path, const std::string& text);
bool fileExists(const std::string& path);

struct ProgramResult {
  int exitStatus = -1;  // the exit code, or 128 + signal when killed
  std::string output;   // standard output and standard error together
};

struct ProgramRun {
  std::vector<std::string> arguments;
  std::string directory = ".";
  std::string input;  // fed to standard input through a pipe
  std::vector<std::string> environment;  // extra NAME=value entries
  int timeoutSeconds = 60;
};

ProgramResult runProgram(const std::string& program, const ProgramRun& run);

}  // namespace zep::test
