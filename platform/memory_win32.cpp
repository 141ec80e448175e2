#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/memory.h"

namespace platform {

uint64_t AvailableMemoryBytes() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return 0;
  // Physical memory free for new work without paging; a 32-bit process can use at most its own
  // address space of it, which the batch's row processes each have anew.
  uint64_t available = static_cast<uint64_t>(status.ullAvailPhys);
  // A job object with a memory limit for all its processes (a cluster's or a service's box):
  // what it still allows. The job's peak stands in for its use now, which the limit information
  // does not hold; the budget so errs on the small side.
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION job{};
  if (QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &job, sizeof job,
                                nullptr) &&
      (job.BasicLimitInformation.LimitFlags & JOB_OBJECT_LIMIT_JOB_MEMORY) != 0) {
    const uint64_t limit = static_cast<uint64_t>(job.JobMemoryLimit);
    const uint64_t used = static_cast<uint64_t>(job.PeakJobMemoryUsed);
    available = std::min(available, std::max<uint64_t>(limit > used ? limit - used : 0, 1));
  }
  return available;
}

uint64_t AvailableMemoryBytesUnder(const std::string&) { return AvailableMemoryBytes(); }

}  // namespace platform
