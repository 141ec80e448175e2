#include "app/driver.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>

#include "check/config_check.h"
#include "common/text_to_int.h"
#include "compare/compare_batch.h"
#include "compare/compare_jobs.h"
#include "compare/parallel_row_runner.h"
#include "convert/scale_mode.h"
#include "convert/scaled_clip.h"
#include "metric/metric_table.h"
#include "platform/error_mode.h"
#include "probe/encoder_list.h"
#include "probe/probe.h"
#include "stress/unit_mode.h"

namespace app {

namespace {

// One line: every mode and the options of -compare, for any argument that is no mode and any
// option a mode does not take.
constexpr char kUsage[] =
    "usage: zrharness [-all | ID | -compare [-jobs N] [-threads T] [-keep-decode] [-metrics LIST] "
    "[-vmaf-models DIR] [-fresh] [-quiet] "
    "| -check | -encoders | -scale OPTIONS | -unit | -circle | -h]\n";

// The text of -h and --help, on standard output; %s is the metric table's extra metrics.
constexpr char kHelp[] =
    "zrharness: a test harness for video encoders. The first argument picks the mode:\n"
    "  (none), -all   probe every encoder of the encoder table; status: the support mask\n"
    "  ID             probe one encoder (1-4 hardware, 100 x264, 101 x265, 200 SVT-AV1,\n"
    "                 201 libaom AV1, 202 rav1e, 203 VP9); status: its result\n"
    "  -encoders      list every encoder with its id, short name, support here and version\n"
    "  -compare       encode, decode and measure every case of configure/*.xml into ../result/\n"
    "                 -jobs N      run up to N rows at once (0: one per processor)\n"
    "                 -threads T   give T threads to every encoder whose case sets none\n"
    "                 -keep-decode keep each row's decode file (with -jobs)\n"
    "                 -metrics L   also measure %s (comma list, or all)\n"
    "                 -fresh       run every row, not reusing the result cache\n"
    "                 -quiet       one line per row and the summary, nothing else\n"
    "  -check         list every problem of configure/, its clips, encoders, ffmpeg and\n"
    "                 ../result/ without encoding; status 0 when there is none\n"
    "  -scale -mode M -i FILE -w W -h H   convert between YUV 4:2:0 and BGRA\n"
    "  -unit          open and close one encoder of LibEncoder.so without end\n"
    "  -circle        nothing; status 0\n"
    "  -h, --help     this text\n"
    "Documentation: docs/ in the source tree (compare.md, check.md, xml-format.md, probe.md,\n"
    "scale.md, unit.md, results.md, messages.md); README.md lists them.\n";

uint32_t RunMode(int argc, char** argv) {
  const char* mode = argc > 1 ? argv[1] : nullptr;
  if (mode == nullptr || std::strcmp(mode, "-compare") != 0) {
    platform::SetProcessErrorMode(platform::kErrorModeNoCrashDialog);
  }
  if (mode == nullptr) return probe::ProbeAllEncoders();

  // The digit test comes before every name, so "100" probes id 100.
  if (mode[0] >= '0' && mode[0] <= '9') {
    return static_cast<uint32_t>(probe::ProbeEncoder(nullptr, common::TextToInt(mode)));
  }
  if (std::strcmp(mode, "-all") == 0) return probe::ProbeAllEncoders();
  if (std::strcmp(mode, "-circle") == 0) return 0;
  if (std::strcmp(mode, "-encoders") == 0) {
    if (argc > 2) {
      std::fprintf(stderr, "zrharness: -encoders takes no options, not \"%s\"\n%s", argv[2],
                   kUsage);
      return 1;
    }
    return static_cast<uint32_t>(probe::ListEncoders());
  }
  if (std::strcmp(mode, "-h") == 0 || std::strcmp(mode, "--help") == 0) {
    std::printf(kHelp, metric::NameList().c_str());
    return 0;
  }
  if (std::strcmp(mode, "-check") == 0) {
    // Standard output is the check's list, so the refusal goes to standard error.
    if (argc > 2) {
      std::fprintf(stderr, "zrharness: -check takes no options, not \"%s\"\n%s", argv[2], kUsage);
      return 1;
    }
    return static_cast<uint32_t>(check::RunCheckMode());
  }
  if (std::strcmp(mode, "-compare") == 0) {
    compare::CompareJobs jobs;
    std::string error;
    if (!compare::ParseCompareArguments(argc, argv, &jobs, &error)) {
      std::printf("%s\n", error.c_str());
      return 1;
    }
    // The batch may not include convert/: its scaler comes from here.
    jobs.scaleClip = convert::MakeScaledClip;
    // Owned for the run alone, released on every way out.
    const std::unique_ptr<compare::CompareBatch> batch = compare::MakeCompareBatch(jobs);
    return static_cast<uint32_t>(batch->Run());
  }
  // A row of a -compare -jobs batch, started by the batch itself.
  if (std::strcmp(mode, compare::kRowEntry) == 0)
    return static_cast<uint32_t>(compare::RunRowProcess(argc, argv));
  if (std::strcmp(mode, "-unit") == 0) return static_cast<uint32_t>(stress::RunUnitMode());
  if (std::strcmp(mode, "-scale") == 0)
    return static_cast<uint32_t>(convert::RunScaleMode(argc, argv));

  // Standard output stays exactly as the modes leave it; the hint goes to standard error.
  std::fputs(kUsage, stderr);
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

}  // namespace app
