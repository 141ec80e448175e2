#include <termios.h>
#include <unistd.h>

#include <cstdio>

#include "platform/console.h"

namespace platform {

bool StandardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }
bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

void SetConsoleTextColour(int attribute) {
  if (!StandardOutputIsTerminal()) return;
  // Written through stdout's own buffer, so it lands exactly between the texts around it.
  std::fputs(attribute == kConsoleDarkYellow ? "\033[33m" : "\033[0m", stdout);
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

}  // namespace platform
