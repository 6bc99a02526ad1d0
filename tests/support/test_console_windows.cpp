// SPDX-License-Identifier: MIT
// The test's console on Windows: the process's own console input (CONIN$),
// typed on by writing key events into it, as the keyboard does. wine gives
// a program a console only when it runs on a terminal
// (tests/support/on_terminal.py runs the tests there).
#include "tests/support/test_console.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <vector>

namespace zep::test {
namespace {

class WindowsConsole final : public TestConsole {
 public:
  WindowsConsole(HANDLE input, int fd) : input_(input), fd_(fd) {}
  // Closing the descriptor closes the handle as well.
  ~WindowsConsole() override { ::_close(fd_); }
  int fd() const override { return fd_; }
  bool type(const std::string& keys) override {
    std::vector<INPUT_RECORD> events;
    for (const char key : keys) {
      INPUT_RECORD event{};
      event.EventType = KEY_EVENT;
      KEY_EVENT_RECORD& press = event.Event.KeyEvent;
      press.bKeyDown = TRUE;
      press.wRepeatCount = 1;
      const bool enter = key == '\n';
      press.uChar.UnicodeChar = enter ? L'\r' : static_cast<WCHAR>(static_cast<unsigned char>(key));
      press.wVirtualKeyCode = enter ? VK_RETURN : ::VkKeyScanW(press.uChar.UnicodeChar) & 0xFF;
      events.push_back(event);
      press.bKeyDown = FALSE;
      events.push_back(event);
    }
    DWORD written = 0;
    return ::WriteConsoleInputW(input_, events.data(), static_cast<DWORD>(events.size()), &written) &&
           written == events.size();
  }
  void breakOffReads() override { ::CancelIoEx(input_, nullptr); }

 private:
  HANDLE input_;
  int fd_;
};

}  // namespace

std::unique_ptr<TestConsole> openTestConsole(std::string& whyNot) {
  const HANDLE input = ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
  DWORD mode = 0;
  if (input == INVALID_HANDLE_VALUE || !::GetConsoleMode(input, &mode)) {
    whyNot = "this process has no console (wine gives one only to a program on a terminal)";
    if (input != INVALID_HANDLE_VALUE) ::CloseHandle(input);
    return nullptr;
  }
  // Whole lines, echoed, as a console starts; and nothing left from before.
  if (!::SetConsoleMode(input, ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT) ||
      !::FlushConsoleInputBuffer(input)) {
    whyNot = "the console's mode could not be set";
    ::CloseHandle(input);
    return nullptr;
  }
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(input), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    whyNot = "the console got no descriptor";
    ::CloseHandle(input);
    return nullptr;
  }
  return std::make_unique<WindowsConsole>(input, fd);
}

}  // namespace zep::test
