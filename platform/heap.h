// How the C library's allocator gives freed memory back. A program that holds a large data set
// and builds more beside it frees blocks of megabytes as its lists grow; by default the
// allocator may keep such blocks for the thread that freed them, so that the process holds
// memory it no longer uses and its peak depends on which thread happened to free what.
#ifndef ZRHARNESS_PLATFORM_HEAP_H_
#define ZRHARNESS_PLATFORM_HEAP_H_

namespace platform {

// Makes every large block (128 KiB and more) go back to the system as soon as it is freed,
// whichever thread freed it. glibc: fixes the mmap threshold at its default, which otherwise rises
// to the size of each large block freed, after which blocks up to that size stay in the
// allocator's arenas. Windows: nothing to do (its heap gives large blocks back itself).
void ReturnLargeBlocksWhenFreed();

}  // namespace platform

#endif  // ZRHARNESS_PLATFORM_HEAP_H_
