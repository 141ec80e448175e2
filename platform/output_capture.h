// Gathers what this process writes on its standard output for a while, instead of showing it, so
// a caller can show it later where it belongs (a batch that prepares a file ahead of its turn
// shows what the preparation printed when the file's turn comes). What child processes write to
// their own output files is not affected.
#ifndef ZRHARNESS_PLATFORM_OUTPUT_CAPTURE_H_
#define ZRHARNESS_PLATFORM_OUTPUT_CAPTURE_H_

#include <cstdio>
#include <string>

namespace platform {

class OutputCapture {
 public:
  OutputCapture() = default;
  ~OutputCapture();  // ends a capture still running (its text is dropped)
  OutputCapture(const OutputCapture&) = delete;
  OutputCapture& operator=(const OutputCapture&) = delete;

  // Sends standard output to an unnamed temporary file from now on; false (and standard output
  // left as it was) when that cannot be set up.
  bool Begin();
  // Restores standard output and returns what was written meanwhile.
  std::string End();

 private:
  std::FILE* file_ = nullptr;
  int saved_ = -1;
};

// Sends what this process writes on its standard output to nowhere for a while (-compare -quiet:
// the rows' own text is not shown), and gives a stream to where standard output went before, so
// the caller can still write its own lines there. Child processes started meanwhile inherit the
// diverted standard output.
class OutputDiversion {
 public:
  OutputDiversion() = default;
  ~OutputDiversion();  // ends a diversion still running
  OutputDiversion(const OutputDiversion&) = delete;
  OutputDiversion& operator=(const OutputDiversion&) = delete;

  // Sends standard output to the null device from now on; false (and standard output left as it
  // was) when that cannot be set up.
  bool Begin();
  // Returns the stream to the standard output of before while diverted; stdout otherwise.
  std::FILE* original() const { return original_ != nullptr ? original_ : stdout; }
  // Restores standard output.
  void End();

 private:
  std::FILE* original_ = nullptr;
  int saved_ = -1;
};

// The operating-system calls the two classes are made of, one source per platform
// (output_capture_posix.cpp, output_capture_win32.cpp); the classes themselves are written once,
// in output_capture.cpp.
namespace output_os {

// Returns an unnamed temporary file no other process can reach, or null.
std::FILE* OpenCaptureFile();
// Returns a descriptor of the null device open for writing, or -1.
int OpenNullDevice();
// Returns a new descriptor of what fd refers to, not inherited by child processes, or -1.
int DuplicateDescriptor(int fd);
// Makes descriptor to refer to what from refers to; false when it cannot.
bool ReplaceDescriptor(int from, int to);
void CloseDescriptor(int fd);
// Returns the descriptor of file, and a stream writing to fd (which it then owns), or null.
int DescriptorOf(std::FILE* file);
std::FILE* WriteStreamOf(int fd);

}  // namespace output_os

}  // namespace platform

#endif  // ZRHARNESS_PLATFORM_OUTPUT_CAPTURE_H_
