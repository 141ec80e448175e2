#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/startup.h"

namespace platform {

bool EnsureStandardDescriptors() {
  bool ok = true;
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // Lower numbers are open by now, so open() hands out exactly fd; dup2 covers the rest.
    const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened < 0) {
      ok = false;
      continue;
    }
    if (opened != fd) {
      if (dup2(opened, fd) < 0) ok = false;
      close(opened);
    }
  }
  return ok;
}

}  // namespace platform
