// Large pages for a worker's big working areas: a measurement worker's frame buffers and tables
// take some 25 MB that it touches all at once at its start; in 4 KiB pages that is over six
// thousand page faults a worker, which fifteen workers starting together pay in system time
// before their first frame.
#ifndef ZRHARNESS_PLATFORM_LARGE_PAGES_H_
#define ZRHARNESS_PLATFORM_LARGE_PAGES_H_

#include <cstddef>

namespace platform {

// The size of a large page where AdviseLargePages has an effect, else 0. An area aligned to it
// gets large pages throughout.
size_t LargePageBytes();

// Asks the system to back the whole large pages within [start, start + bytes) with large pages
// when they are first touched; call it before writing the area. Only advice: the memory is the
// same either way, and where the system does not take it nothing changes. Linux: transparent huge
// pages (madvise); elsewhere nothing.
void AdviseLargePages(void* start, size_t bytes);

}  // namespace platform

#endif  // ZRHARNESS_PLATFORM_LARGE_PAGES_H_
