#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "platform/files.h"
#include "platform/output_capture.h"

namespace platform {
namespace output_os {

// A file nobody else can open, removed by the system when it is closed.
std::FILE* OpenCaptureFile() { return OpenAnonymousTemporaryFile(); }

int OpenNullDevice() { return _open("NUL", _O_WRONLY); }

int DuplicateDescriptor(int fd) { return _dup(fd); }

bool ReplaceDescriptor(int from, int to) { return _dup2(from, to) == 0; }

void CloseDescriptor(int fd) { _close(fd); }

int DescriptorOf(std::FILE* file) { return _fileno(file); }

std::FILE* WriteStreamOf(int fd) { return _fdopen(fd, "w"); }

}  // namespace output_os
}  // namespace platform
