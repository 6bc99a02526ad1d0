// SPDX-License-Identifier: MIT
// Windows' arguments from the wide command line, in UTF-8. A UTF-16 unit
// that stands for no character (a lone surrogate) becomes U+FFFD: such a
// name is not one a UTF-8 name can lead to anyway.
#include <windows.h>
#include <shellapi.h>

#include "shared/arguments/program_arguments.h"

namespace zep {
namespace {

std::string utf8Of(const wchar_t* wide) {
  const int length = ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 1) return {};
  std::string text(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), length, nullptr, nullptr);
  text.pop_back();  // the converted terminating zero
  return text;
}

}  // namespace

std::vector<std::string> systemArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return {argv, argv + argc};
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(utf8Of(wide[i]));
  ::LocalFree(wide);
  return arguments;
}

}  // namespace zep
