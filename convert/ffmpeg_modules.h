// Run-time loading of FFmpeg's libraries for the -scale mode. The harness does not link against
// FFmpeg: convert::InitModules loads libavutil, libavcodec, libavformat and libswscale of one
// FFmpeg release by file name, looks up the functions the conversion needs, and keeps the module
// handles and function addresses in process-wide tables. Only InitModules writes the tables; the
// conversion run calls FFmpeg through them alone. Nothing ever unloads a library: the handles stay
// valid until the process ends, also after a failed call.
//
// Pixel formats: the harness's jobs name formats by libavutil 55's numbers (0 yuv420p, 30 bgra).
// Later libavutil releases renumbered them, so the loader also finds the loaded library's own
// numbers by name, and every call into FFmpeg goes through LoadedPixelFormat.
#ifndef ZRHARNESS_CONVERT_FFMPEG_MODULES_H_
#define ZRHARNESS_CONVERT_FFMPEG_MODULES_H_

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dynlib.h"

// FFmpeg's own types, used only through pointers.
struct SwsContext;
struct SwsFilter;
struct AVPixFmtDescriptor;

namespace convert {

// Pixel-format numbers as the jobs speak them (libavutil 55).
constexpr int kPixelFormatYuv420p = 0;
constexpr int kPixelFormatBgra = 30;

// libswscale's bicubic scaling flag.
constexpr int kSwsBicubic = 4;

// Longest path the loader puts together, the terminating null included.
constexpr size_t kMaxPathChars = 260;

// Rows of the module table, in load order.
enum ModuleIndex { kAvutil = 0, kAvcodec = 1, kAvformat = 2, kSwscale = 3, kModuleCount = 4 };

// One release's four library file names, in module-table order.
using Release = std::array<std::string, kModuleCount>;

struct ModuleRow {
  std::string fileName;                      // as handed to the loader
  platform::LibraryHandle handle = nullptr;  // null until loaded
};

// Signatures of the documented FFmpeg functions (libswscale, libavutil); pixel formats are
// passed as the C enum's int.
using SwsGetContextFn = SwsContext* (*)(int srcW, int srcH, int srcFormat, int dstW, int dstH,
                                        int dstFormat, int flags, SwsFilter* srcFilter,
                                        SwsFilter* dstFilter, const double* param);
using SwsFreeContextFn = void (*)(SwsContext* context);
using SwsScaleFn = int (*)(SwsContext* context, const uint8_t* const srcSlice[],
                           const int srcStride[], int srcSliceY, int srcSliceH,
                           uint8_t* const dst[], const int dstStride[]);
using AvGetBitsPerPixelFn = int (*)(const AVPixFmtDescriptor* descriptor);
using AvPixFmtDescGetFn = const AVPixFmtDescriptor* (*)(int format);
using AvImageAllocFn = int (*)(uint8_t* pointers[4], int linesizes[4], int w, int h, int format,
                               int align);
using AvFreepFn = void (*)(void* pointerAddress);
using AvGetPixFmtFn = int (*)(const char* name);

// The entry-point table: null until looked up, in look-up order.
struct EntryPoints {
  SwsGetContextFn swsGetContext = nullptr;
  SwsFreeContextFn swsFreeContext = nullptr;
  SwsScaleFn swsScale = nullptr;
  AvGetBitsPerPixelFn avGetBitsPerPixel = nullptr;
  AvPixFmtDescGetFn avPixFmtDescGet = nullptr;
  AvImageAllocFn avImageAlloc = nullptr;
  AvFreepFn avFreep = nullptr;
  // Looked up after the seven, to translate pixel-format numbers.
  AvGetPixFmtFn avGetPixFmt = nullptr;
};

// Returns the FFmpeg releases that InitModules tries, newest first.
const std::vector<Release>& DefaultReleases();

// Loads the newest release of DefaultReleases() whose four libraries all load and looks up the
// functions. folder ends in a path separator, or is "" for the current folder; a file
// "nvcuda.dll" in it, or in the loader's subfolder of the temporary folder, refuses the load.
// Returns true when everything was loaded and found; otherwise prints exactly one message on
// standard output and returns false.
bool InitModules(const std::string& folder);

// Does the same with the given releases in place of DefaultReleases(); names may be bare file
// names (searched for as the platform searches) or paths. For tests.
bool InitModules(const std::string& folder, const std::vector<Release>& releases);

// Returns the module table (kModuleCount rows).
const ModuleRow* Modules();

// Returns the entry-point table.
const EntryPoints& Functions();

// Returns the loaded libavutil's number for a job's pixel-format number (0 or 30); other numbers
// are returned unchanged. Valid after a successful InitModules.
int LoadedPixelFormat(int jobFormat);

// Clears both tables without unloading anything, so a test starts from the state before the
// first call.
void ForgetModulesForTesting();

}  // namespace convert

#endif  // ZRHARNESS_CONVERT_FFMPEG_MODULES_H_
