#include "app/driver.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>

#include "common/text_to_int.h"
#include "compare/compare_batch.h"
#include "compare/compare_jobs.h"
#include "compare/parallel_row_runner.h"
#include "convert/scale_mode.h"
#include "platform/error_mode.h"
#include "probe/probe.h"
#include "stress/unit_mode.h"

namespace {

uint32_t RunMode(int argc, char** argv) {
  const char* mode = argc > 1 ? argv[1] : nullptr;
  if (mode == nullptr || std::strcmp(mode, "-compare") != 0) {
    platform::SetProcessErrorMode(platform::kErrorModeNoCrashDialog);
  }
  if (mode == nullptr) return ProbeAllEncoders();

  // The digit test comes before every name, so "100" probes id 100.
  if (mode[0] >= '0' && mode[0] <= '9') {
    return static_cast<uint32_t>(ProbeEncoder(nullptr, common::TextToInt(mode)));
  }
  if (std::strcmp(mode, "-all") == 0) return ProbeAllEncoders();
  if (std::strcmp(mode, "-circle") == 0) return 0;
  if (std::strcmp(mode, "-compare") == 0) {
    CompareJobs jobs;
    std::string error;
    if (!ParseCompareArguments(argc, argv, &jobs, &error)) {
      std::printf("%s\n", error.c_str());
      return 1;
    }
    // Owned for the run alone, released on every way out.
    const std::unique_ptr<CompareBatch> batch = MakeCompareBatch(jobs);
    return static_cast<uint32_t>(batch->Run());
  }
  // A row of a -compare -jobs batch, started by the batch itself.
  if (std::strcmp(mode, kRowEntry) == 0) return static_cast<uint32_t>(RunRowProcess(argc, argv));
  if (std::strcmp(mode, "-unit") == 0) return static_cast<uint32_t>(RunUnitMode());
  if (std::strcmp(mode, "-scale") == 0) return static_cast<uint32_t>(RunScaleMode(argc, argv));

  // Standard output stays exactly as the modes leave it; the hint goes to standard error.
  std::fprintf(stderr,
               "usage: zrharness [-all | ID | -compare | -scale OPTIONS | -unit | -circle]\n");
  return 1;
}

}  // namespace

uint32_t RunDriver(int argc, char** argv) {
  // The last resort: the modes handle running out of memory where they can go on (a row, a
  // configuration file); anything that still comes out ends the run with a word instead of an
  // abort without one.
  try {
    return RunMode(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fflush(stdout);
    std::fprintf(stderr, "zrharness: not enough memory: the run stops\n");
  } catch (const std::exception& error) {
    std::fflush(stdout);
    std::fprintf(stderr, "zrharness: the run stops: %s\n", error.what());
  }
  return 1;
}
