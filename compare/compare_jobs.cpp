/*
 * Turns the words after -compare into a CompareJobs and then into a batch ready to run its rows.
 * ParseCompareArguments checks each option and fills a local copy, which reaches the caller only
 * if the whole line is good; MakeCompareBatch copies those settings into the batch's options and
 * picks the runner by rowsAtOnce, serial for 1 and parallel above it. The scaleClip callback is
 * not a command-line option, so the caller has to set it between the two calls.
 */
#include "compare/compare_jobs.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "compare/parallel_row_runner.h"
#include "encoder/video_encoder.h"
#include "metric/metric_table.h"
#include "platform/cpu.h"
#include "platform/environment.h"
#include "platform/files.h"

namespace compare {

const char kCompareUsage[] =
    "usage: zrharness -compare [-jobs N] [-threads T] [-keep-decode] [-metrics LIST] "
    "[-vmaf-models DIR] [-fresh] [-quiet] (docs/compare.md)";

namespace {

// Reads the number after option at argv[index] into value; false with the message when there is
// none from 0 to highest.
bool ReadNumber(int argc, char** argv, int index, long highest, const std::string& what,
                const std::string& zero, long* value, std::string* error) {
  const char* text = index + 1 < argc ? argv[index + 1] : nullptr;
  char* end = nullptr;
  // strtol sets errno on overflow but never clears it, so an error left by an earlier call would
  // make a good number look bad.
  errno = 0;
  const long number = text != nullptr ? std::strtol(text, &end, 10) : -1;
  // The first character must be a digit because strtol itself would take leading blanks and signs,
  // such as " 4" or "-1"; this also refuses an empty value. The end test refuses "4x", errno a
  // number too big for long, and the last test 1025 for -threads. The null test has to come first,
  // since end is still null then.
  if (text == nullptr || *text < '0' || *text > '9' || *end != '\0' || errno != 0 ||
      number > highest) {
    *error = std::string(argv[index]) + " takes " + what + ", 0 to " + std::to_string(highest) +
             " (0: " + zero + "), not " +
             (text != nullptr ? "\"" + std::string(text) + "\"" : std::string("nothing")) +
             "; nothing was run.\n" + kCompareUsage;
    return false;
  }
  *value = number;
  return true;
}

}  // namespace

bool ParseCompareArguments(int argc, char** argv, CompareJobs* jobs, std::string* error) {
  CompareJobs read;
  for (int index = 2; index < argc; ++index) {
    const char* argument = argv[index];
    long number = 0;
    if (std::strcmp(argument, "-keep-decode") == 0) {
      read.keepDecode = true;
    } else if (std::strcmp(argument, "-fresh") == 0) {
      read.fresh = true;
    } else if (std::strcmp(argument, "-quiet") == 0) {
      read.quiet = true;
    } else if (std::strcmp(argument, "-jobs") == 0) {
      if (!ReadNumber(argc, argv, index, kMaxRowsAtOnce, "the number of rows to run at once",
                      "one per processor", &number, error)) {
        return false;
      }
      // 0 is resolved here, so rowsAtOnce holds a real count from now on; on a machine where this
      // gives 1, -jobs 0 runs serially like -jobs 1.
      read.rowsAtOnce = number == 0 ? platform::AvailableCores() : static_cast<int>(number);
      ++index;
    } else if (std::strcmp(argument, "-threads") == 0) {
      if (!ReadNumber(argc, argv, index, kMaxThreadsOption,
                      "the encoder threads of every case that sets none", "the encoder's default",
                      &number, error)) {
        return false;
      }
      read.threads = static_cast<int32_t>(number);
      ++index;
    } else if (std::strcmp(argument, "-metrics") == 0) {
      const char* value = index + 1 < argc ? argv[index + 1] : nullptr;
      const std::string why = value == nullptr ? "" : metric::ParseNames(value, &read.metrics);
      // A list such as "," names no metric, so it is refused even when ParseNames finds nothing
      // wrong with it. Whatever a failed parse leaves in read.metrics does not matter, as read is
      // dropped on return.
      if (value == nullptr || !why.empty() ||
          std::string(value).find_first_not_of(" ,") == std::string::npos) {
        *error = "-metrics takes a list of metrics (" + metric::NameList() +
                 " or all, separated by commas), not " +
                 (value != nullptr ? "\"" + std::string(value) + "\"" : std::string("nothing")) +
                 (why.empty() ? "" : ": " + why) + "; nothing was run.\n" + kCompareUsage;
        return false;
      }
      ++index;
    } else if (std::strcmp(argument, "-vmaf-models") == 0) {
      const char* value = index + 1 < argc ? argv[index + 1] : nullptr;
      // An empty folder name is refused, so an empty vmafModels means that the option was not
      // given.
      if (value == nullptr || *value == '\0') {
        *error = "-vmaf-models takes the folder of the VMAF models (NAME.json), not " +
                 (value != nullptr ? std::string("\"\"") : std::string("nothing")) +
                 "; nothing was run.\n" + kCompareUsage;
        return false;
      }
      read.vmafModels = value;
      ++index;
    } else {
      // A mistyped option (-job 4, -keep-decodes) would otherwise run a whole batch as not asked.
      *error = "unknown option \"" + std::string(argument) +
               "\" after -compare; nothing was run.\n" + kCompareUsage;
      return false;
    }
  }
  // Starts at 1 to leave out the program's name: zrharness -compare -jobs 4 is kept as "-compare
  // -jobs 4".
  for (int index = 1; index < argc; ++index) {
    if (index > 1) read.commandLine += ' ';
    read.commandLine += argv[index];
  }
  *jobs = read;
  return true;
}

std::unique_ptr<CompareBatch> MakeCompareBatch(const CompareJobs& jobs) {
  CompareOptions batchOptions;
  batchOptions.threads = jobs.threads;
  batchOptions.cache = true;
  batchOptions.fresh = jobs.fresh;
  batchOptions.quiet = jobs.quiet;
  batchOptions.metrics = jobs.metrics;
  batchOptions.scaleClip = jobs.scaleClip;
  // True exactly when the parallel runner is chosen below; change both tests together.
  batchOptions.perRowFiles = jobs.rowsAtOnce > 1;
  batchOptions.keepDecode = jobs.keepDecode;
  batchOptions.vmafModels = jobs.vmafModels;
  batchOptions.provenance.commandLine = jobs.commandLine;
  batchOptions.provenance.jobs = jobs.rowsAtOnce;
  // An absent -threads (-1) is recorded as 0, the same as an explicit -threads 0, while
  // batchOptions.threads above keeps the two apart.
  batchOptions.provenance.threads = jobs.threads < 0 ? 0 : jobs.threads;
  batchOptions.provenance.encoderLibrary = ZrDescribeEncoderLibrary();
  // Which build of the encoder libraries the loader took: two builds of one version differ only
  // here (docs/regression.md).
  platform::ReadEnvironmentVariable("LD_LIBRARY_PATH", &batchOptions.provenance.libraryPath);
  if (jobs.rowsAtOnce <= 1) {
    // One row at a time, each in a process of its own that shows its text as it comes.
    return std::make_unique<CompareBatch>(
        std::make_unique<SerialRowRunner>(
            MakeChildRowProcesses(platform::SelfExecutablePath(), /*showConsole=*/true)),
        batchOptions);
  }
  ParallelRowOptions options;
  options.rowsAtOnce = jobs.rowsAtOnce;
  options.removeDecode = !jobs.keepDecode;
  if (!jobs.quiet) {
    std::printf(
        "-jobs %d: up to %d rows run at once (fewer while memory is short), each encoder with the "
        "threads its case asks for, as in a serial run; FPS values are measured with rows running "
        "at once.\n",
        jobs.rowsAtOnce, jobs.rowsAtOnce);
  }
  return std::make_unique<CompareBatch>(
      std::make_unique<ParallelRowRunner>(options,
                                          MakeChildRowProcesses(platform::SelfExecutablePath())),
      batchOptions);
}

}  // namespace compare
