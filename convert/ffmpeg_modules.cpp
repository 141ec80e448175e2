#include "convert/ffmpeg_modules.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/files.h"

namespace convert {

namespace {

constexpr const char* kFunctionName = "ffmpeg::InitModules";
constexpr const char* kGuardSubfolder = "{5B7D0A3E-91C4-4F2B-A6D8-0C3E7F19B2A4}";
constexpr const char* kGuardFile = "nvcuda.dll";
constexpr int kPixFmtNone = -1;

ModuleRow moduleTable[kModuleCount];
EntryPoints entryPoints;
int loadedYuv420p = kPixFmtNone;
int loadedBgra = kPixFmtNone;

// Returns whether path fits a buffer of kMaxPathChars characters; prints the refusal otherwise.
// A path is refused whole rather than cut, so no check ever looks at a different file.
bool FitsPathBuffer(const std::string& path) {
  if (path.size() < kMaxPathChars) return true;
  std::printf("path too long (%zu characters, at most %zu): %s\n", path.size(), kMaxPathChars - 1,
              path.c_str());
  return false;
}

// Returns whether "nvcuda.dll" lies in the loader's temporary subfolder or in folder; sets
// *refused when a path did not fit (its message is then printed).
bool GuardFileFound(const std::string& folder, bool* refused) {
  const std::string guardFolder =
      platform::TemporaryFolder() + kGuardSubfolder + platform::kPathSeparator;
  const std::string paths[] = {guardFolder + kGuardFile, folder + kGuardFile};
  *refused = !FitsPathBuffer(guardFolder) || !FitsPathBuffer(paths[0]);
  if (*refused) return false;
  if (platform::PathExists(paths[0])) return true;
  *refused = !FitsPathBuffer(paths[1]);
  return !*refused && platform::PathExists(paths[1]);
}

// Derives an errno-style code from the loader's reason text: the system error whose text ends
// the reason (ENOENT for a missing file, EACCES for one that may not be read), else ENOEXEC for
// a file the loader could not use (not a library, wrong class, unresolved symbol).
int LoadErrorCode(const std::string& reason) {
  for (int code = 1; code < 256; ++code) {
    const std::string text = std::strerror(code);
    if (text.rfind("Unknown error", 0) == 0) continue;
    if (reason.size() >= text.size() &&
        reason.compare(reason.size() - text.size(), text.size(), text) == 0) {
      return code;
    }
  }
  return ENOEXEC;
}

// Looks name up in module, stores the address in slot at once, and prints the failure message
// when the library has no such function.
template <typename Fn>
bool LookUp(Fn& slot, ModuleIndex module, const char* name, int line) {
  void* address = platform::FindLibrarySymbol(moduleTable[module].handle, name);
  slot = reinterpret_cast<Fn>(address);
  if (slot != nullptr) return true;
  std::printf("in fun:%s,line:%d, [%s] can not entry point of %s!\n", kFunctionName, line,
              moduleTable[module].fileName.c_str(), name);
  return false;
}

// Finds the loaded libavutil's numbers for the two formats the jobs use.
bool TranslatePixelFormats() {
  static const struct {
    const char* name;
    int* into;
  } kFormats[] = {{"yuv420p", &loadedYuv420p}, {"bgra", &loadedBgra}};
  for (const auto& format : kFormats) {
    *format.into = entryPoints.avGetPixFmt(format.name);
    if (*format.into == kPixFmtNone) {
      std::printf("%s does not know pixel format %s.\n", moduleTable[kAvutil].fileName.c_str(),
                  format.name);
      return false;
    }
  }
  return true;
}

}  // namespace

const std::vector<Release>& DefaultReleases() {
  // The major versions of avutil, avcodec, avformat and swscale of each release, newest first;
  // the platform names the files (libavutil.so.59 here, avutil-59.dll on Windows).
  static const int kMajors[][4] = {
      {59, 61, 61, 8}, {58, 60, 60, 7}, {57, 59, 59, 6}, {56, 58, 58, 5}, {55, 57, 57, 4},
  };
  static const std::vector<Release> kReleases = [] {
    std::vector<Release> releases;
    for (const auto& majors : kMajors) {
      releases.push_back({platform::VersionedLibraryFileName("avutil", majors[0]),
                          platform::VersionedLibraryFileName("avcodec", majors[1]),
                          platform::VersionedLibraryFileName("avformat", majors[2]),
                          platform::VersionedLibraryFileName("swscale", majors[3])});
    }
    return releases;
  }();
  return kReleases;
}

bool InitModules(const std::string& folder) { return InitModules(folder, DefaultReleases()); }

bool InitModules(const std::string& folder, const std::vector<Release>& releases) {
  bool refused = false;
  if (GuardFileFound(folder, &refused)) {
    std::printf("nvcuda.dll error.\n");
    return false;
  }
  if (refused) return false;

  // Try each release; a release that does not load whole is passed over but not unloaded. If
  // none loads, the one that got furthest (the newest of those) is reported and kept in the table.
  struct Attempt {
    const Release* release = nullptr;
    platform::LibraryHandle handles[kModuleCount] = {};
    int loaded = -1;
    std::string reason;
  };
  Attempt best;
  for (const Release& release : releases) {
    Attempt attempt;
    attempt.release = &release;
    attempt.loaded = 0;
    for (int i = 0; i < kModuleCount; ++i) {
      attempt.handles[i] = platform::LoadSharedLibrary(release[i], &attempt.reason);
      if (attempt.handles[i] == nullptr) break;
      ++attempt.loaded;
    }
    if (attempt.loaded > best.loaded) best = attempt;
    if (attempt.loaded == kModuleCount) break;
  }
  if (best.release == nullptr) {
    std::printf("no FFmpeg release to load.\n");
    return false;
  }
  for (int i = 0; i < kModuleCount; ++i) {
    moduleTable[i].fileName = (*best.release)[i];
    moduleTable[i].handle = best.handles[i];
  }
  if (best.loaded < kModuleCount) {
    const std::string& name = moduleTable[best.loaded].fileName;
    std::printf("cannot load %s, err = %d\n", name.c_str(), LoadErrorCode(best.reason));
    // The loader's own words stay off the message line, which is the harness's output format.
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", best.reason.c_str());
    return false;
  }

  EntryPoints& e = entryPoints;
  if (!LookUp(e.swsGetContext, kSwscale, "sws_getContext", 72)) return false;
  if (!LookUp(e.swsFreeContext, kSwscale, "sws_freeContext", 73)) return false;
  if (!LookUp(e.swsScale, kSwscale, "sws_scale", 74)) return false;
  if (!LookUp(e.avGetBitsPerPixel, kAvutil, "av_get_bits_per_pixel", 76)) return false;
  if (!LookUp(e.avPixFmtDescGet, kAvutil, "av_pix_fmt_desc_get", 77)) return false;
  if (!LookUp(e.avImageAlloc, kAvutil, "av_image_alloc", 78)) return false;
  if (!LookUp(e.avFreep, kAvutil, "av_freep", 79)) return false;
  if (!LookUp(e.avGetPixFmt, kAvutil, "av_get_pix_fmt", 80)) return false;
  return TranslatePixelFormats();
}

const ModuleRow* Modules() { return moduleTable; }

const EntryPoints& Functions() { return entryPoints; }

int LoadedPixelFormat(int jobFormat) {
  if (jobFormat == kPixelFormatYuv420p) return loadedYuv420p;
  if (jobFormat == kPixelFormatBgra) return loadedBgra;
  return jobFormat;
}

void ForgetModulesForTesting() {
  for (ModuleRow& row : moduleTable) row = ModuleRow();
  entryPoints = EntryPoints();
  loadedYuv420p = kPixFmtNone;
  loadedBgra = kPixFmtNone;
}

}  // namespace convert
