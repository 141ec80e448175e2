#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/console.h"

namespace platform {

bool StandardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }
bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

int StandardErrorColumns() {
  winsize size = {};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

void RewriteTerminalLine(std::FILE* out, const std::string& text, size_t /*previousLength*/) {
  // Back to the line's start, the text, then erase what an earlier, longer text left.
  std::fputc('\r', out);
  std::fputs(text.c_str(), out);
  std::fputs("\033[K", out);
  std::fflush(out);
}

void SetConsoleTextColour(int attribute) {
  if (!StandardOutputIsTerminal()) return;
  // Written through stdout's own buffer, so it lands exactly between the texts around it.
  std::fputs(attribute == kConsoleDarkYellow ? "\033[33m" : "\033[0m", stdout);
}

StandardOutputState FlushStandardOutput(std::string* reason) {
  errno = 0;
  // A failed write sets the stream's error flag, also when it happened in an earlier printf.
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return StandardOutputState::kWritten;
  const int error = errno;
  if (error == EPIPE) return StandardOutputState::kReaderGone;
  if (reason != nullptr) *reason = error != 0 ? std::strerror(error) : "write error";
  return StandardOutputState::kFailed;
}

void PauseForKey() {
  std::fputs("Press any key to continue . . . ", stdout);
  std::fflush(stdout);
  termios saved{};
  const bool terminal = isatty(STDIN_FILENO) == 1 && tcgetattr(STDIN_FILENO, &saved) == 0;
  if (terminal) {
    // One key, not one line: leave canonical mode for the read.
    termios raw = saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
  char key = 0;
  const ssize_t got = read(STDIN_FILENO, &key, 1);
  (void)got;  // end of input and errors end the wait alike
  if (terminal) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  std::fputs("\n", stdout);
}

void WriteStandardOutputBytes(const char* bytes, size_t size) {
  // POSIX text is bytes: no translation to avoid.
  std::fwrite(bytes, 1, size, stdout);
}

}  // namespace platform
