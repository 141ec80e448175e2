#include "stress/unit_mode.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/dynlib.h"
#include "platform/files.h"

namespace stress {

namespace {

constexpr size_t kRecordSize = 112;
constexpr char kOpenName[] = "HL265EncoderOpen";
constexpr char kCloseName[] = "HL265EncoderClose";

using OpenFunction = void* (*)(void* record);
using CloseFunction = void (*)(void* handle);

template <typename T>
void Put(unsigned char* record, size_t offset, T value) {
  std::memcpy(record + offset, &value, sizeof value);
}

// Writes the fields the library reads; the bytes between them are left as they are.
void WriteOpenFields(unsigned char* record) {
  Put<int32_t>(record, 12, 1);
  Put<int32_t>(record, 16, 1920);
  Put<int32_t>(record, 20, 1080);
  Put<double>(record, 24, 25.0);
  Put<int32_t>(record, 32, 0);
  Put<int32_t>(record, 36, 1000);
  Put<int32_t>(record, 48, 150);
  Put<int32_t>(record, 68, 0);
}

// Prints the line for lookups that failed; returns whether both entry points were found.
bool ReportMissingEntryPoints(const std::string& libraryName, bool haveOpen, bool haveClose) {
  if (haveOpen && haveClose) return true;
  if (!haveOpen && !haveClose) {
    std::printf("%s has no entry points %s and %s\n", libraryName.c_str(), kOpenName, kCloseName);
  } else {
    std::printf("%s has no entry point %s\n", libraryName.c_str(),
                haveOpen ? kCloseName : kOpenName);
  }
  return false;
}

// Loads the library as the system loads a bare name, the program's own folder first. The run
// path of zrharness gives that order by itself, but a sanitizer runtime that wraps the loader
// hides the run path, so the own folder is tried explicitly. A name with a folder is loaded as
// it is.
platform::LibraryHandle LoadEncoderLibrary(const std::string& name, std::string* reason) {
  if (name.find(platform::kPathSeparator) == std::string::npos) {
    const std::string folder = platform::ExecutableFolder();
    if (!folder.empty() && platform::PathExists(folder + name)) {
      return platform::LoadSharedLibrary(folder + name, reason);
    }
  }
  return platform::LoadSharedLibrary(name, reason);
}

// Carries out one cycle; returns 0, or the code of what was missing.
int RunCycle(const std::string& libraryName, unsigned char* record) {
  std::string reason;
  platform::LibraryHandle library = LoadEncoderLibrary(libraryName, &reason);
  if (library == nullptr) {
    std::printf("Cannot load %s: %s\n", libraryName.c_str(), reason.c_str());
    return kUnitLibraryNotLoaded;
  }
  // Looked up in this order, both before any call.
  const auto open = reinterpret_cast<OpenFunction>(platform::FindLibrarySymbol(library, kOpenName));
  const auto close =
      reinterpret_cast<CloseFunction>(platform::FindLibrarySymbol(library, kCloseName));
  int result = 0;
  if (!ReportMissingEntryPoints(libraryName, open != nullptr, close != nullptr)) {
    result = kUnitEntryPointMissing;
  } else {
    WriteOpenFields(record);
    void* handle = open(record);
    if (handle != nullptr) {
      close(handle);
    } else {
      std::printf("%s opened no encoder: %s returned no handle for 1920x1080 at 25 fps\n",
                  libraryName.c_str(), kOpenName);
      result = kUnitNoHandle;
    }
  }
  platform::UnloadSharedLibrary(library);
  return result;
}

}  // namespace

int RunUnitCycles(const std::string& libraryName, int cycleLimit) {
  // One record for the whole run, so what the library leaves in the unwritten bytes stays.
  // Aligned for the double at offset 24, which the library reads in place.
  alignas(8) unsigned char record[kRecordSize] = {};
  int32_t counter = 0;
  int done = 0;
  while (cycleLimit < 0 || done < cycleLimit) {
    std::printf("Create encoder %d times.\n", counter);
    // Flushed per line, so a watcher on a pipe sees each cycle as it begins. The line is all the
    // mode gives, so once it cannot be written (the reader of a pipe has gone, as with
    // "| head -n 3") the run ends here, between two cycles.
    std::string reason;
    const platform::StandardOutputState state = platform::FlushStandardOutput(&reason);
    if (state == platform::StandardOutputState::kReaderGone) return kUnitReaderGone;
    if (state == platform::StandardOutputState::kFailed) {
      std::fprintf(stderr, "Cannot write to standard output: %s; -unit stops.\n", reason.c_str());
      return kUnitOutputFailed;
    }
    // Wraps past the largest count instead of overflowing.
    counter = static_cast<int32_t>(static_cast<uint32_t>(counter) + 1u);
    const int result = RunCycle(libraryName, record);
    if (result != 0) {
      std::fflush(stdout);
      return result;
    }
    if (cycleLimit >= 0) ++done;
  }
  return 0;
}

int RunUnitMode() {
  return RunUnitCycles(platform::SharedLibraryFileName(kUnitLibraryBaseName), -1);
}

}  // namespace stress
