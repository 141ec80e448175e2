#include <conio.h>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/console.h"

namespace platform {

namespace {

bool IsConsole(DWORD which) {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

}  // namespace

bool StandardOutputIsTerminal() { return IsConsole(STD_OUTPUT_HANDLE); }
bool StandardErrorIsTerminal() { return IsConsole(STD_ERROR_HANDLE); }

int StandardErrorColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info = {};
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

void RewriteTerminalLine(std::FILE* out, const std::string& text, size_t previousLength) {
  // Not every console reads escape sequences: blanks cover what a longer text left, and a second
  // carriage return puts the cursor back after the text.
  std::string line = "\r" + text;
  if (previousLength > text.size()) {
    line += std::string(previousLength - text.size(), ' ') + "\r" + text;
  }
  std::fputs(line.c_str(), out);
  std::fflush(out);
}

void SetConsoleTextColour(int attribute) {
  if (!StandardOutputIsTerminal()) return;
  // The attribute applies to what reaches the console from now on, so whatever stdout still
  // buffers goes out first, in the colour it was written in.
  std::fflush(stdout);
  SetConsoleTextAttribute(GetStdHandle(STD_OUTPUT_HANDLE), static_cast<WORD>(attribute));
}

StandardOutputState FlushStandardOutput(std::string* reason) {
  errno = 0;
  SetLastError(ERROR_SUCCESS);
  // A failed write sets the stream's error flag, also when it happened in an earlier printf.
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return StandardOutputState::kWritten;
  const int error = errno;
  const DWORD system = GetLastError();
  // A pipe whose reader has gone: the system says "no data" or "broken pipe", the C runtime EPIPE
  // or EINVAL.
  if (error == EPIPE || system == ERROR_NO_DATA || system == ERROR_BROKEN_PIPE) {
    return StandardOutputState::kReaderGone;
  }
  if (reason != nullptr) *reason = error != 0 ? std::strerror(error) : "write error";
  return StandardOutputState::kFailed;
}

void PauseForKey() {
  std::fputs("Press any key to continue . . . ", stdout);
  std::fflush(stdout);
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (GetConsoleMode(input, &mode)) {
    // One key from the console, as the command interpreter's pause takes it.
    _getch();
  } else {
    // A file or pipe: one byte, or at once at its end.
    char key = 0;
    DWORD got = 0;
    ReadFile(input, &key, 1, &got, nullptr);
  }
  std::fputs("\n", stdout);
}

void WriteStandardOutputBytes(const char* bytes, size_t size) {
  // The child's text has CR LF already; through the text-mode stream it would get a second CR.
  std::fflush(stdout);
  const int previous = _setmode(_fileno(stdout), _O_BINARY);
  std::fwrite(bytes, 1, size, stdout);
  std::fflush(stdout);
  if (previous != -1) _setmode(_fileno(stdout), previous);
}

}  // namespace platform
