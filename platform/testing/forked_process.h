// Test helpers for the platform tests: run a piece of a test in a forked copy of the test
// process (which never returns into the test framework), and look whether a process still lives.
#ifndef ZRHARNESS_PLATFORM_TESTING_FORKED_PROCESS_H_
#define ZRHARNESS_PLATFORM_TESTING_FORKED_PROCESS_H_

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace platform_testing {

// Starts body in a forked copy of this process; the copy ends with body's result.
inline pid_t StartForked(const std::function<int()>& body) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  return pid;
}

// Waits for a forked copy and returns its raw wait status (-1 when it cannot be waited for).
inline int WaitForked(pid_t pid) {
  int status = 0;
  pid_t waited = 0;
  do {
    waited = waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  return waited == pid ? status : -1;
}

// Returns whether pid is gone: no such process, or only a zombie that nobody has reaped yet.
inline bool ProcessGone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::string line;
  std::getline(stat, line);
  const size_t paren = line.rfind(')');
  return paren == std::string::npos || line.size() < paren + 3 || line[paren + 2] == 'Z' ||
         line[paren + 2] == 'X';
}

// Waits up to the given time for pid to be gone; returns whether it is.
inline bool WaitUntilGone(pid_t pid, int milliseconds = 3000) {
  for (int waited = 0; waited < milliseconds; waited += 10) {
    if (ProcessGone(pid)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return ProcessGone(pid);
}

// Reads the whitespace-separated process ids in the file at path once it holds count of them,
// waiting up to 10 seconds; returns fewer when they do not appear.
inline std::vector<pid_t> WaitForPids(const std::string& path, size_t count) {
  std::vector<pid_t> pids;
  for (int waited = 0; waited < 10000; waited += 10) {
    std::ifstream in(path);
    pids.clear();
    pid_t pid = 0;
    while (in >> pid) pids.push_back(pid);
    if (pids.size() >= count) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return pids;
}

}  // namespace platform_testing

#endif  // ZRHARNESS_PLATFORM_TESTING_FORKED_PROCESS_H_
