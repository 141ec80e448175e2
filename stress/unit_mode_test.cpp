#include "stress/unit_mode.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "stress/testlibs/cycle_lines.h"
#include "tests/test_support.h"

using namespace stress;

// libx265 3.5 keeps one x265_param per successful open that nothing can free; the leak checker
// of the sanitizer build is told so, and needs full stacks through libx265 (built without frame
// pointers) to recognise it.
extern "C" const char* __lsan_default_suppressions() { return "leak:x265_encoder_open\n"; }
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

namespace {

using testing_support::ScopedEnv;
using testing_support::TempDir;
using unit_testing::CycleLines;

std::string Library(const std::string& fileName) {
  return testing_support::BinaryFolder() + fileName;
}

// The line the counting library logs for an open given the listed fields; marker is what every
// unwritten byte held (the line shows bytes 0 and 111, and flags any that differ).
std::string OpenLine(int marker) {
  const std::string m = std::to_string(marker);
  return "open 1 1920 1080 25 0 1000 150 0 bytes " + m + " " + m + "\n";
}

// Returns the log of a cycle that went all the way; each open finds the marker the previous one
// left in the record's unwritten bytes (none before the first).
std::string FullCycles(int count) {
  std::string log;
  for (int k = 0; k < count; ++k)
    log += "load\n" + OpenLine(k == 0 ? 0 : k - 1) + "close\nunload\n";
  return log;
}

struct CycleRun {
  int result;
  std::string out;
};

CycleRun RunCycles(const std::string& library, int limit) {
  testing::internal::CaptureStdout();
  const int result = RunUnitCycles(library, limit);
  return {result, testing::internal::GetCapturedStdout()};
}

TEST(UnitMode, EachLineIsOneLoadOpenCloseUnloadWithTheRecordRewritten) {
  TempDir dir;
  const ScopedEnv log("ZR_COUNTING_ENCODER_LOG", dir.File("events"));
  const CycleRun run = RunCycles(Library("CountingEncoder.so"), 6);
  EXPECT_EQ(run.result, 0);
  EXPECT_EQ(run.out, CycleLines(6));
  // The library scribbles over every field and marks every unwritten byte at each open: the
  // listed fields come back, the marks stay.
  EXPECT_EQ(testing_support::ReadFile(dir.File("events")), FullCycles(6));
}

TEST(UnitMode, RunsTheRealLibraryCycleAfterCycle) {
  const CycleRun run = RunCycles(Library("LibEncoder.so"), 3);
  EXPECT_EQ(run.result, 0);
  EXPECT_EQ(run.out, CycleLines(3));
}

TEST(UnitMode, StopsWithOneLineAndACodeWhenACycleCannotBeCarriedOut) {
  TempDir dir;
  testing_support::WriteFile(dir.File("NotALibrary.so"), "plain text\n");
  const std::string missing = dir.File("Missing.so");
  struct Case {
    std::string what;
    std::string library;
    const char* nullFrom;  // null: open always gives a handle
    int result;
    std::string outAfterLines;  // printed after the cycle lines
    int lines;
    std::string log;
  };
  const std::string noClose = Library("CountingEncoderNoClose.so");
  const std::string noOpen = Library("CountingEncoderNoOpen.so");
  const std::string counting = Library("CountingEncoder.so");
  const std::vector<Case> cases = {
      {"no library", missing, nullptr, kUnitLibraryNotLoaded,
       "Cannot load " + missing + ": " + missing +
           ": cannot open shared object file: No such file or directory\n",
       1, ""},
      {"no close", noClose, nullptr, kUnitEntryPointMissing,
       noClose + " has no entry point HL265EncoderClose\n", 1, "load\nunload\n"},
      {"no open", noOpen, nullptr, kUnitEntryPointMissing,
       noOpen + " has no entry point HL265EncoderOpen\n", 1, "load\nunload\n"},
      {"no entry point at all", "libm.so.6", nullptr, kUnitEntryPointMissing,
       "libm.so.6 has no entry points HL265EncoderOpen and HL265EncoderClose\n", 1, ""},
      {"no handle at once", counting, "0", kUnitNoHandle,
       counting +
           " opened no encoder: HL265EncoderOpen returned no handle for 1920x1080 at 25 fps\n",
       1, "load\n" + OpenLine(0) + "unload\n"},
      {"no handle in the third cycle", counting, "2", kUnitNoHandle,
       counting +
           " opened no encoder: HL265EncoderOpen returned no handle for 1920x1080 at 25 fps\n",
       3, FullCycles(2) + "load\n" + OpenLine(1) + "unload\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string events = dir.File("events-" + std::to_string(&c - cases.data()));
    const ScopedEnv log("ZR_COUNTING_ENCODER_LOG", events);
    if (c.nullFrom != nullptr) setenv("ZR_COUNTING_ENCODER_NULL_FROM", c.nullFrom, 1);
    const CycleRun run = RunCycles(c.library, 10);
    unsetenv("ZR_COUNTING_ENCODER_NULL_FROM");
    EXPECT_EQ(run.result, c.result);
    EXPECT_EQ(run.out, CycleLines(c.lines) + c.outAfterLines);
    EXPECT_EQ(testing_support::ReadFile(events), c.log);
  }

  // A file that is not a library: the loader's own reason is passed on.
  const CycleRun run = RunCycles(dir.File("NotALibrary.so"), 10);
  EXPECT_EQ(run.result, kUnitLibraryNotLoaded);
  EXPECT_EQ(run.out.rfind(CycleLines(1) + "Cannot load " + dir.File("NotALibrary.so") + ": ", 0),
            0u)
      << run.out;
  EXPECT_NE(run.out.find("NotALibrary.so: "), std::string::npos) << run.out;
}

}  // namespace
