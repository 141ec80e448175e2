#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "platform/output_capture.h"

namespace platform {
namespace output_os {

// tmpfile: unnamed (O_TMPFILE, or unlinked at once), so no other process can reach it.
std::FILE* OpenCaptureFile() { return std::tmpfile(); }

int OpenNullDevice() { return open("/dev/null", O_WRONLY | O_CLOEXEC); }

// Above the three standard descriptors, and closed in every child the harness starts.
int DuplicateDescriptor(int fd) { return fcntl(fd, F_DUPFD_CLOEXEC, 3); }

bool ReplaceDescriptor(int from, int to) { return dup2(from, to) >= 0; }

void CloseDescriptor(int fd) { close(fd); }

int DescriptorOf(std::FILE* file) { return fileno(file); }

std::FILE* WriteStreamOf(int fd) { return fdopen(fd, "w"); }

}  // namespace output_os
}  // namespace platform
