// Child processes: start a program found by the platform's program search with an argument
// vector (no command interpreter in between, so every argument reaches the program unchanged)
// and wait for it to end. The caller owns nothing afterwards: the child has been reaped.
//
// The child's standard input is the null device, so a child never reads the harness's terminal.
// Its standard output is joined to the harness's standard error, so the harness's standard output
// carries only the harness's own report; its standard error is the harness's standard error.
#ifndef ZRHARNESS_PLATFORM_PROCESS_H_
#define ZRHARNESS_PLATFORM_PROCESS_H_

#include <string>
#include <vector>

namespace platform {

// How a child process ended.
struct ChildExit {
  bool started = false;  // false: the program could not be started (see failure)
  int status = -1;       // exit status when started; 128 + signal number when killed by a signal
  std::string failure;   // why it could not be started, as the system words it
};

// Runs program (a bare name is searched for on PATH) with args as its arguments, and waits until
// it has ended. Flushes the harness's standard output first, so text printed before the child
// starts stays before anything the child writes.
ChildExit RunChildProcess(const std::string& program, const std::vector<std::string>& args);

}  // namespace platform

#endif  // ZRHARNESS_PLATFORM_PROCESS_H_
