// SPDX-License-Identifier: MIT
// The terminal layer's system calls on the Windows console: frames drawn
// through its virtual-terminal processing and written as UTF-16 in one
// WriteConsoleW, keys read as input records and handed on as the bytes a
// POSIX terminal sends for them, lines read with ReadConsoleW. Anything that
// is not a console (a pipe, a file) gets plain reads and writes of bytes.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <string>

#include "shared/console/terminal_device.h"
#include "shared/signals/stop_signals.h"

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif
#ifndef ENABLE_VIRTUAL_TERMINAL_INPUT
#define ENABLE_VIRTUAL_TERMINAL_INPUT 0x0200
#endif

namespace zep {
namespace {

// How often a wait for keys looks at the stop signals: the console's break
// handler runs on a thread of its own and cannot break the wait itself.
constexpr DWORD STOP_LOOK_MILLISECONDS = 50;

HANDLE handleOf(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

bool isConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode) != 0;
}

// Bytes typed at the console and not yet handed out: a key with a repeat
// count, or a line longer than the caller's buffer. A process has one
// console input, so one such store.
std::string& typedBytes() {
  static std::string bytes;
  return bytes;
}
// The first half of a character beyond the Basic Multilingual Plane, whose
// second half comes in the next input record or read.
wchar_t& pendingHighSurrogate() {
  static wchar_t half = 0;
  return half;
}

void appendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// One UTF-16 unit of typed text into UTF-8, pairing surrogates; a half
// without its other half is dropped.
void appendTypedUnit(std::string& out, wchar_t unit) {
  wchar_t& high = pendingHighSurrogate();
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    high = unit;
    return;
  }
  if (unit >= 0xDC00 && unit <= 0xDFFF) {
    if (high != 0) appendUtf8(out, 0x10000 + ((static_cast<char32_t>(high) - 0xD800) << 10) + (unit - 0xDC00));
    high = 0;
    return;
  }
  high = 0;
  appendUtf8(out, static_cast<char32_t>(unit));
}

// A key of the keyboard as the bytes the line editor takes: its character
// (Enter is a carriage return, Backspace 0x08, Ctrl+U and Ctrl+W their
// control codes), as often as the key repeated. Keys without a character
// (cursor and function keys) give nothing, as the editor skips their
// sequences on a POSIX terminal; so does Escape, which alone begins no
// sequence here. A character typed as Alt and its number comes with the
// release of Alt.
void appendKey(std::string& out, const KEY_EVENT_RECORD& key) {
  const wchar_t unit = key.uChar.UnicodeChar;
  if (unit == 0 || unit == 0x1B) return;
  const bool typedWithAlt = !key.bKeyDown && key.wVirtualKeyCode == VK_MENU;
  if (!key.bKeyDown && !typedWithAlt) return;
  const int times = std::max<int>(1, key.wRepeatCount);
  for (int i = 0; i < times; ++i) appendTypedUnit(out, unit);
}

bool isModifierOnly(WORD virtualKey) {
  switch (virtualKey) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
    case VK_LWIN:
    case VK_RWIN: return true;
    default: return false;
  }
}

DeviceTransfer handOutTyped(char* buffer, std::size_t size) {
  std::string& typed = typedBytes();
  const std::size_t bytes = std::min(size, typed.size());
  std::copy_n(typed.data(), bytes, buffer);
  typed.erase(0, bytes);
  return DeviceTransfer{bytes, false, false};
}

// Waits until the console has input records or a stop signal came.
enum class InputWait { READY, STOPPED, FAILED };
InputWait waitForRecords(HANDLE handle) {
  for (;;) {
    if (stopSignal() != 0) return InputWait::STOPPED;
    const DWORD waited = ::WaitForSingleObject(handle, STOP_LOOK_MILLISECONDS);
    if (waited == WAIT_OBJECT_0) return InputWait::READY;
    if (waited != WAIT_TIMEOUT) return InputWait::FAILED;
  }
}

// Called with the count once the call has filled it in: as arguments of one
// call, the two would be read in an order of the compiler's choosing.
DeviceTransfer fileTransfer(BOOL succeeded, DWORD bytes) {
  if (!succeeded || bytes == 0) return DeviceTransfer{0, false, true};
  return DeviceTransfer{bytes, false, false};
}

}  // namespace

bool isTerminalDevice(int fd) { return isConsole(handleOf(fd)); }

std::optional<DeviceSize> terminalDeviceSize(int fd) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!::GetConsoleScreenBufferInfo(handleOf(fd), &info)) return std::nullopt;
  const int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  if (rows <= 0 || columns <= 0) return std::nullopt;
  return DeviceSize{rows, columns};
}

// The console echoes keys only while a line is read (and the run reads none
// during its work), so the keyboard is left as it is; the output's mode is
// what changes.
struct DrawingModes::Saved {
  HANDLE output = INVALID_HANDLE_VALUE;
  DWORD mode = 0;
};

DrawingModes::DrawingModes() = default;
DrawingModes::~DrawingModes() { restoreOutput(); }

bool DrawingModes::takeOutput(int outputFd) {
  const HANDLE output = handleOf(outputFd);
  DWORD mode = 0;
  if (!::GetConsoleMode(output, &mode)) return false;
  if (!::SetConsoleMode(output, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) return false;
  saved_ = std::make_unique<Saved>(Saved{output, mode});
  return true;
}

void DrawingModes::silenceKeyboard(int) {}
void DrawingModes::restoreKeyboard() {}

void DrawingModes::restoreOutput() {
  if (!saved_) return;
  ::SetConsoleMode(saved_->output, saved_->mode);
  saved_.reset();
}

// Processed input stays on: Ctrl+C and Ctrl+Break go to the console's break
// handler (shared/signals) rather than into the keys.
struct RawKeyboard::Saved {
  HANDLE input = INVALID_HANDLE_VALUE;
  DWORD mode = 0;
};

RawKeyboard::RawKeyboard(int fd) {
  const HANDLE input = handleOf(fd);
  DWORD mode = 0;
  if (!::GetConsoleMode(input, &mode)) return;
  const DWORD raw =
      (mode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_VIRTUAL_TERMINAL_INPUT)) |
      ENABLE_PROCESSED_INPUT;
  if (::SetConsoleMode(input, raw)) saved_ = std::make_unique<Saved>(Saved{input, mode});
}

RawKeyboard::~RawKeyboard() {
  if (saved_) ::SetConsoleMode(saved_->input, saved_->mode);
}

DeviceTransfer writeToDevice(int fd, const char* bytes, std::size_t size) {
  const HANDLE handle = handleOf(fd);
  if (!isConsole(handle)) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    const BOOL succeeded = ::WriteFile(handle, bytes, chunk, &written, nullptr);
    return fileTransfer(succeeded, written);
  }
  // The console takes text as UTF-16 whatever its code page; a frame is
  // whole UTF-8, so it is converted and written as one.
  const int length = static_cast<int>(std::min<std::size_t>(size, 1u << 28));
  const int units = ::MultiByteToWideChar(CP_UTF8, 0, bytes, length, nullptr, 0);
  if (units <= 0) return DeviceTransfer{0, false, true};
  std::wstring text(static_cast<std::size_t>(units), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, bytes, length, text.data(), units);
  std::size_t done = 0;
  while (done < text.size()) {
    DWORD written = 0;
    if (!::WriteConsoleW(handle, text.data() + done, static_cast<DWORD>(text.size() - done), &written, nullptr) ||
        written == 0) {
      return DeviceTransfer{0, false, true};
    }
    done += written;
  }
  return DeviceTransfer{static_cast<std::size_t>(length), false, false};
}

DeviceTransfer readKeys(int fd, char* buffer, std::size_t size) {
  const HANDLE handle = handleOf(fd);
  if (!isConsole(handle)) return readInput(fd, buffer, size);
  while (typedBytes().empty()) {
    const InputWait waited = waitForRecords(handle);
    if (waited == InputWait::STOPPED) return DeviceTransfer{0, true, false};
    if (waited == InputWait::FAILED) return DeviceTransfer{0, false, true};
    INPUT_RECORD records[64];
    DWORD count = 0;
    if (!::ReadConsoleInputW(handle, records, 64, &count)) return DeviceTransfer{0, false, true};
    for (DWORD i = 0; i < count; ++i) {
      if (records[i].EventType == KEY_EVENT) appendKey(typedBytes(), records[i].Event.KeyEvent);
    }
  }
  return handOutTyped(buffer, size);
}

DeviceTransfer readInput(int fd, char* buffer, std::size_t size) {
  const HANDLE handle = handleOf(fd);
  if (!isConsole(handle)) {
    DWORD got = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    const BOOL succeeded = ::ReadFile(handle, buffer, chunk, &got, nullptr);
    return fileTransfer(succeeded, got);
  }
  if (typedBytes().empty()) {
    wchar_t line[512];
    DWORD got = 0;
    const BOOL read = ::ReadConsoleW(handle, line, 512, &got, nullptr);
    if (!read || got == 0) {
      // The break key ends the console's line read before its handler,
      // on a thread of its own, has raised the stop: give it a moment.
      for (int look = 0; look < 4 && stopSignal() == 0; ++look) ::Sleep(STOP_LOOK_MILLISECONDS);
      return DeviceTransfer{0, stopSignal() != 0, stopSignal() == 0};
    }
    // Ctrl+Z at the start of a line is the console's end of input.
    if (line[0] == 0x1A) return DeviceTransfer{0, false, true};
    for (DWORD i = 0; i < got; ++i) appendTypedUnit(typedBytes(), line[i]);
    if (typedBytes().empty()) return DeviceTransfer{0, true, false};  // half a character: read on
  }
  return handOutTyped(buffer, size);
}

bool isPlainFile(int fd) { return ::GetFileType(handleOf(fd)) == FILE_TYPE_DISK; }

void movePosition(int fd, std::int64_t bytes) {
  LARGE_INTEGER distance{};
  distance.QuadPart = bytes;
  ::SetFilePointerEx(handleOf(fd), distance, nullptr, FILE_CURRENT);
}

void waitForKeyPress(int fd) {
  const HANDLE handle = handleOf(fd);
  typedBytes().clear();
  if (!isConsole(handle)) {
    char byte = 0;
    (void)readInput(fd, &byte, 1);
    return;
  }
  RawKeyboard raw(fd);
  ::FlushConsoleInputBuffer(handle);
  for (bool pressed = false; !pressed;) {
    if (waitForRecords(handle) != InputWait::READY) return;
    INPUT_RECORD records[16];
    DWORD count = 0;
    if (!::ReadConsoleInputW(handle, records, 16, &count)) return;
    for (DWORD i = 0; i < count; ++i) {
      const INPUT_RECORD& record = records[i];
      if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
          !isModifierOnly(record.Event.KeyEvent.wVirtualKeyCode)) {
        pressed = true;
      }
    }
  }
  ::FlushConsoleInputBuffer(handle);
}

}  // namespace zep
