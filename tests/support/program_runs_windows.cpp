// SPDX-License-Identifier: MIT
// Running the built programs on Windows: CreateProcessW with the run's
// standard streams, directory, environment and timeout. A test run under
// wine starts its programs as Windows processes, without the emulator's
// words. Limits, users, signals and seccomp are POSIX's and are refused.
#include <windows.h>
#include <io.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "tests/support/test_files.h"

namespace zep::test {
namespace {

std::wstring wide(const std::string& text) {
  // MultiByteToWideChar fails on a length of zero, so empty text is answered before it.
  if (text.empty()) return {};
  // The first call only counts the UTF-16 units. With the length given explicitly no terminator is
  // counted or written, so the string has exactly the converted size.
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring converted(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), converted.data(), length);
  return converted;
}

// One argument as CommandLineToArgvW reads it back: quoted, with the
// backslashes before a quote (and before the closing one) doubled.
std::wstring quoted(const std::wstring& argument) {
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are held back until the next character shows what they mean. One backslash
    // before a quote becomes 1 * 2 + 1 = 3, the last of which escapes the quote; before any other
    // character the count stays as it is.
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  // An argument ending in one backslash gets two here; a single one would escape the closing quote
  // and run into the next argument.
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

// A handle the program inherits; the caller closes it after the start.
HANDLE inheritable(HANDLE handle) {
  HANDLE copy = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), handle, ::GetCurrentProcess(), &copy, 0, TRUE,
                         DUPLICATE_SAME_ACCESS)) {
    throw std::runtime_error("DuplicateHandle failed");
  }
  return copy;
}

HANDLE handleOfDescriptor(int fd) {
  const intptr_t handle = ::_get_osfhandle(fd);
  // _get_osfhandle gives -1 for a bad descriptor and -2 for one without a stream. The handle still
  // belongs to the descriptor, so callers must not close it; runProgram closes only the copy made
  // by inheritable.
  if (handle == -1 || handle == -2) throw std::runtime_error("no handle under the descriptor");
  return reinterpret_cast<HANDLE>(handle);
}

// The caller's environment and the run's extra entries, as CreateProcessW
// takes them.
std::wstring environmentBlock(const std::vector<std::string>& extra) {
  std::wstring block;
  wchar_t* inherited = ::GetEnvironmentStringsW();
  // The inherited block is a run of zero-terminated entries closed by an empty one. A=1 inherited
  // and B=2 extra give A=1, zero, B=2, zero, and the final zero.
  for (const wchar_t* entry = inherited; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
    block.append(entry);
    block += L'\0';
  }
  ::FreeEnvironmentStringsW(inherited);
  for (const std::string& entry : extra) {
    block += wide(entry);
    block += L'\0';
  }
  block += L'\0';
  return block;
}

void refuseWhatWindowsLacks(const ProgramRun& run) {
  // Checked before any handle exists, so a refused run leaves nothing to release.
  if (run.fileSizeLimit >= 0 || run.refuseReservations != 0 || !run.resourceLimits.empty() || run.userId >= 0 ||
      run.groupId >= 0 || run.signalNumber != 0 || run.signalWhen || !run.ignoredSignals.empty() ||
      !run.closedDescriptors.empty() || run.whileRunning) {
    throw std::runtime_error("a run with limits, users, signals or a move of its own is POSIX's");
  }
}

}  // namespace

ProgramResult runProgram(const std::string& program, const ProgramRun& run) {
  refuseWhatWindowsLacks(run);
  // The pipe ends themselves are not inheritable; only the copies made below are. If the program
  // inherited inWrite, it would hold its own input open and never read the end of it.
  SECURITY_ATTRIBUTES plain{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
  HANDLE inRead = nullptr, inWrite = nullptr, outRead = nullptr, outWrite = nullptr;
  if (!::CreatePipe(&inRead, &inWrite, &plain, 0) || !::CreatePipe(&outRead, &outWrite, &plain, 0)) {
    throw std::runtime_error("CreatePipe failed");
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  // Each stream gets its own copy, even where output and error share outWrite, so the loop after
  // the start can close all three separately.
  startup.hStdInput = inheritable(run.inputFd >= 0 ? handleOfDescriptor(run.inputFd) : inRead);
  startup.hStdOutput = inheritable(run.outputFd >= 0 ? handleOfDescriptor(run.outputFd) : outWrite);
  startup.hStdError = inheritable(run.errorFd >= 0 ? handleOfDescriptor(run.errorFd) : outWrite);
  // CreateProcessW may write into the command line, so it is passed as a mutable buffer. The
  // program's name comes first, as its argv[0].
  std::wstring commandLine = quoted(wide(program));
  for (const std::string& argument : run.arguments) commandLine += L" " + quoted(wide(argument));
  std::wstring environment = environmentBlock(run.environment);
  const std::wstring directory = wide(run.directory);
  PROCESS_INFORMATION process{};
  const auto started = std::chrono::steady_clock::now();
  const BOOL created = ::CreateProcessW(wide(program).c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                        CREATE_UNICODE_ENVIRONMENT, environment.data(),
                                        directory.empty() ? nullptr : directory.c_str(), &startup, &process);
  // These go whether or not the start worked. While this process held a write end of the output
  // pipe, the reader would never see the end and its join would hang.
  for (HANDLE given : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) ::CloseHandle(given);
  ::CloseHandle(inRead);
  ::CloseHandle(outWrite);
  if (!created) {
    ::CloseHandle(inWrite);
    ::CloseHandle(outRead);
    throw std::runtime_error("CreateProcessW failed for " + program);
  }
  if (run.started) run.started(static_cast<pid_t>(process.dwProcessId));
  // Fed from a thread, so that a large input cannot dead-lock against a
  // large output.
  std::thread feeder([handle = inWrite, input = run.input] {
    std::size_t done = 0;
    while (done < input.size()) {
      DWORD put = 0;
      // A write fails once the program has closed its input or ended, which simply ends the
      // feeding.
      if (!::WriteFile(handle, input.data() + done, static_cast<DWORD>(input.size() - done), &put, nullptr)) break;
      done += put;
    }
    ::CloseHandle(handle);
  });
  ProgramResult result;
  // Reading runs beside the wait below, since a program blocked on a full output pipe would never
  // exit.
  std::thread reader([handle = outRead, &result] {
    char buffer[4096];
    DWORD got = 0;
    while (::ReadFile(handle, buffer, sizeof buffer, &got, nullptr) && got > 0) result.output.append(buffer, got);
    ::CloseHandle(handle);
  });
  // The timeout is in seconds, the wait in milliseconds.
  const DWORD waited = ::WaitForSingleObject(process.hProcess, static_cast<DWORD>(run.timeoutSeconds) * 1000);
  if (waited != WAIT_OBJECT_0) {
    result.timedOut = true;
    ::TerminateProcess(process.hProcess, 137);
    ::WaitForSingleObject(process.hProcess, INFINITE);
  }
  // Both joins come after the process has ended, when its pipe ends are closed. The reader fills
  // result by reference, so it must be finished before result is returned.
  feeder.join();
  reader.join();
  DWORD code = 0;
  ::GetExitCodeProcess(process.hProcess, &code);
  // A run stopped at the timeout normally gives 137, as on POSIX, where a child killed by SIGKILL
  // gives 128 + 9.
  result.exitStatus = static_cast<int>(code);
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return result;
}

}  // namespace zep::test
