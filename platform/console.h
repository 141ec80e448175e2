// The console behind standard output: its text colour, and the wait for a key that the command
// interpreter's "pause" gives. All output goes through the one buffered standard output, so text
// written with printf and with std::cout keeps its order.
#ifndef ZRHARNESS_PLATFORM_CONSOLE_H_
#define ZRHARNESS_PLATFORM_CONSOLE_H_

#include <cstddef>
#include <cstdio>
#include <string>

namespace platform {

// Console text attributes as the Windows console numbers them.
constexpr int kConsoleDarkYellow = 6;
constexpr int kConsoleGrey = 7;

// Sets the text attribute of the console behind standard output. Does nothing when standard
// output is not a terminal, so files and pipes receive the text alone.
void SetConsoleTextColour(int attribute);

// Returns whether standard output (fd 1) or standard error (fd 2) is a terminal.
bool StandardOutputIsTerminal();
bool StandardErrorIsTerminal();

// Returns the width in columns of the terminal behind standard error, or 0 when there is none or
// it does not say.
int StandardErrorColumns();

// Writes text over the line the cursor is on, on the terminal behind out, and leaves the cursor
// on that line (a status line redrawn in place); empty text clears the line. previousLength is
// the length of what the last call wrote there, for a console that cannot erase to the line's
// end. The caller keeps text shorter than the terminal is wide.
void RewriteTerminalLine(std::FILE* out, const std::string& text, size_t previousLength);

// What became of the text written to standard output so far.
enum class StandardOutputState {
  kWritten,     // all of it went out
  kReaderGone,  // a pipe or socket whose reader has gone (SIGPIPE is ignored: termination.h)
  kFailed,      // any other failure, e.g. a full disk or a closed descriptor
};

// Flushes standard output and says whether everything written to it so far went out; on kFailed
// reason receives the system's words for it. A mode that writes nothing but its console lines
// stops on anything but kWritten, since no one can see them any more.
StandardOutputState FlushStandardOutput(std::string* reason);

// Writes size bytes to standard output as they are, with no line-end translation: text a child
// process wrote to a file, which has the platform's line ends already.
void WriteStandardOutputBytes(const char* bytes, size_t size);

// Prints "Press any key to continue . . . " and waits for one key on standard input. Returns at
// once at the end of input, so a run without a terminal never hangs.
void PauseForKey();

}  // namespace platform

#endif  // ZRHARNESS_PLATFORM_CONSOLE_H_
