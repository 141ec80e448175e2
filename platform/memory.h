// How much memory the system can still give: the batch bounds the rows it runs at once by it.
// Where the harness runs in a box of its own (a container, a cluster job's allocation, a
// service's slice), the box's limit counts as much as the machine's memory: rows that fit the
// machine but not the box would be killed by its out-of-memory handler.
#ifndef ZRHARNESS_PLATFORM_MEMORY_H_
#define ZRHARNESS_PLATFORM_MEMORY_H_

#include <cstdint>
#include <string>

namespace platform {

// Returns the memory, in bytes, that new work can take, or 0 when the system does not say. Linux:
// the smaller of what the machine can give without swapping (MemAvailable of /proc/meminfo) and
// what the harness's control group and each group above it still allow (cgroup v2:
// memory.max less memory.current; v1: memory.limit_in_bytes less memory.usage_in_bytes). Windows:
// the physical memory free, or less when the harness runs in a job object with a memory limit.
uint64_t AvailableMemoryBytes();

// Returns AvailableMemoryBytes as read from the files under root (proc/meminfo,
// proc/self/cgroup, proc/self/mountinfo and the control group folders they name) instead of
// those of the running system: a test gives a made-up tree. Windows has no such files: there it
// returns AvailableMemoryBytes() whatever root is.
uint64_t AvailableMemoryBytesUnder(const std::string& root);

}  // namespace platform

#endif  // ZRHARNESS_PLATFORM_MEMORY_H_
