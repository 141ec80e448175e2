#include "libs/libencoder/hl265_encoder.h"

#include <gtest/gtest.h>
#include <x265.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

// libx265 3.5 keeps one x265_param per successful open that nothing can free (see the header);
// the leak checker of the sanitizer build is told so, and needs full stacks through libx265
// (built without frame pointers) to recognise it.
extern "C" const char* __lsan_default_suppressions() { return "leak:x265_encoder_open\n"; }
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

namespace {

// Returns the record the -unit mode writes, with its unused bytes set to fill.
HL265OpenParam HarnessRecord(uint8_t fill = 0) {
  HL265OpenParam record;
  std::memset(&record, fill, sizeof record);
  record.threading = kHL265SingleThread;
  record.width = 1920;
  record.height = 1080;
  record.frameRate = 25.0;
  record.preset = 0;
  record.bitrateKbps = 1000;
  record.keyInterval = 150;
  record.bFrames = 0;
  return record;
}

// Returns the settings the open encoder runs with.
x265_param EncoderSettings(void* handle) {
  x265_param settings;
  std::memset(&settings, 0, sizeof settings);
  x265_encoder_parameters(static_cast<x265_encoder*>(handle), &settings);
  return settings;
}

// Returns how many threads the process runs.
int ThreadCount() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "Threads:") {
      int count = 0;
      status >> count;
      return count;
    }
    status.ignore(1 << 20, '\n');
  }
  return -1;
}

TEST(HL265Encoder, OpensTheHarnessRecordOnOneThreadAndClosesIt) {
  const HL265OpenParam record = HarnessRecord();
  const int threadsBefore = ThreadCount();
  void* handle = HL265EncoderOpen(&record);
  ASSERT_NE(handle, nullptr);
  // One frame thread of its own, no worker pool.
  EXPECT_LE(ThreadCount(), threadsBefore + 1);
  const x265_param settings = EncoderSettings(handle);
  EXPECT_EQ(settings.sourceWidth, 1920);
  // ultrafast codes whole 16-pixel units; the stream's conformance window crops back to 1080.
  EXPECT_EQ(settings.sourceHeight, 1088);
  EXPECT_EQ(settings.fpsNum, 25u);
  EXPECT_EQ(settings.fpsDenom, 1u);
  EXPECT_EQ(settings.rc.rateControlMode, X265_RC_ABR);
  EXPECT_EQ(settings.rc.bitrate, 1000);
  EXPECT_EQ(settings.rc.vbvMaxBitrate, 0);
  EXPECT_EQ(settings.keyframeMax, 150);
  EXPECT_EQ(settings.bframes, 0);
  EXPECT_EQ(settings.logLevel, X265_LOG_NONE);
  EXPECT_EQ(settings.frameNumThreads, 1);
  EXPECT_EQ(settings.bEnableWavefront, 0);
  HL265EncoderClose(handle);
  EXPECT_EQ(ThreadCount(), threadsBefore);
}

TEST(HL265Encoder, HonoursEveryFieldAndLetsX265ChooseItsThreads) {
  HL265OpenParam record = HarnessRecord(0xA5);  // unused bytes are ignored
  record.threading = kHL265ThreadsByX265;
  record.preset = 5;
  record.width = 640;
  record.height = 480;
  record.frameRate = 29.97;
  record.bitrateKbps = 2500;
  record.keyInterval = 0;
  record.bFrames = 3;
  const int threadsBefore = ThreadCount();
  void* handle = HL265EncoderOpen(&record);
  ASSERT_NE(handle, nullptr);
  const x265_param settings = EncoderSettings(handle);
  EXPECT_EQ(settings.sourceWidth, 640);
  EXPECT_EQ(settings.sourceHeight, 480);
  EXPECT_EQ(settings.fpsNum, 2997u);
  EXPECT_EQ(settings.fpsDenom, 100u);
  EXPECT_EQ(settings.rc.bitrate, 2500);
  EXPECT_EQ(settings.keyframeMax, 250);
  EXPECT_EQ(settings.bframes, 3);
  EXPECT_EQ(settings.bEnableWavefront, 1);
  HL265EncoderClose(handle);
  // The worker pool goes with the encoder.
  EXPECT_EQ(ThreadCount(), threadsBefore);

  record.threading = 3;
  handle = HL265EncoderOpen(&record);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(EncoderSettings(handle).frameNumThreads, 3);
  HL265EncoderClose(handle);
}

TEST(HL265Encoder, GivesNoHandleForARecordItCannotOpen) {
  struct Case {
    const char* what;
    void (*change)(HL265OpenParam&);
  };
  const std::vector<Case> cases = {
      {"negative threading", [](HL265OpenParam& r) { r.threading = -1; }},
      {"more than 16 frame threads", [](HL265OpenParam& r) { r.threading = 17; }},
      {"preset below 0", [](HL265OpenParam& r) { r.preset = -1; }},
      {"preset past placebo", [](HL265OpenParam& r) { r.preset = 10; }},
      {"width 0", [](HL265OpenParam& r) { r.width = 0; }},
      {"negative height", [](HL265OpenParam& r) { r.height = -1080; }},
      {"width too large", [](HL265OpenParam& r) { r.width = 16385; }},
      {"odd width for 4:2:0", [](HL265OpenParam& r) { r.width = 1921; }},
      {"frame rate 0", [](HL265OpenParam& r) { r.frameRate = 0.0; }},
      {"negative frame rate", [](HL265OpenParam& r) { r.frameRate = -25.0; }},
      {"frame rate NaN",
       [](HL265OpenParam& r) { r.frameRate = std::numeric_limits<double>::quiet_NaN(); }},
      {"frame rate infinite",
       [](HL265OpenParam& r) { r.frameRate = std::numeric_limits<double>::infinity(); }},
      {"frame rate too high", [](HL265OpenParam& r) { r.frameRate = 1000.5; }},
      {"bitrate 0", [](HL265OpenParam& r) { r.bitrateKbps = 0; }},
      {"bitrate too high", [](HL265OpenParam& r) { r.bitrateKbps = 800001; }},
      {"negative key interval", [](HL265OpenParam& r) { r.keyInterval = -1; }},
      {"too many B pictures", [](HL265OpenParam& r) { r.bFrames = 17; }},
      {"negative B pictures", [](HL265OpenParam& r) { r.bFrames = -1; }},
  };
  for (const Case& c : cases) {
    HL265OpenParam record = HarnessRecord();
    c.change(record);
    void* handle = HL265EncoderOpen(&record);
    EXPECT_EQ(handle, nullptr) << c.what;
    HL265EncoderClose(handle);
  }
  EXPECT_EQ(HL265EncoderOpen(nullptr), nullptr);
}

TEST(HL265Encoder, LeavesTheRecordAsItWas) {
  const HL265OpenParam before = HarnessRecord(0x5A);
  HL265OpenParam record = before;
  void* handle = HL265EncoderOpen(&record);
  ASSERT_NE(handle, nullptr);
  HL265EncoderClose(handle);
  EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0);
}

TEST(HL265Encoder, PrintsNothingWhenOpeningRefusingAndClosing) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  HL265OpenParam record = HarnessRecord();
  HL265EncoderClose(HL265EncoderOpen(&record));
  record.width = 1921;  // refused by x265 itself, which would otherwise explain why
  HL265EncoderClose(HL265EncoderOpen(&record));
  HL265EncoderClose(nullptr);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "");
}

}  // namespace
