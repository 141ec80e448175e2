#include "libs/libencoder/hl265_encoder.h"

#include <gtest/gtest.h>
#include <x265.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

// Returns the record the -unit mode writes, with its unused bytes set to fill.
HL265OpenParam HarnessRecord(uint8_t fill = 0) {
  HL265OpenParam record;
  std::memset(&record, fill, sizeof record);
  record.preset = 1;
  record.width = 1920;
  record.height = 1080;
  record.frameRate = 25.0;
  record.rateControl = kHL265AverageBitrate;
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

TEST(HL265Encoder, OpensTheHarnessRecordWithItsSettingsAndCloses) {
  const HL265OpenParam record = HarnessRecord();
  void* handle = HL265EncoderOpen(&record);
  ASSERT_NE(handle, nullptr);
  const x265_param settings = EncoderSettings(handle);
  EXPECT_EQ(settings.sourceWidth, 1920);
  EXPECT_EQ(settings.sourceHeight, 1080);
  EXPECT_EQ(settings.fpsNum, 25u);
  EXPECT_EQ(settings.fpsDenom, 1u);
  EXPECT_EQ(settings.rc.rateControlMode, X265_RC_ABR);
  EXPECT_EQ(settings.rc.bitrate, 1000);
  EXPECT_EQ(settings.rc.vbvMaxBitrate, 0);
  EXPECT_EQ(settings.keyframeMax, 150);
  EXPECT_EQ(settings.bframes, 0);
  EXPECT_EQ(settings.logLevel, X265_LOG_NONE);
  HL265EncoderClose(handle);
}

TEST(HL265Encoder, HonoursConstantBitrateFractionalRateAndDefaults) {
  HL265OpenParam record = HarnessRecord(0xA5);  // unused bytes are ignored
  record.preset = 0;
  record.width = 640;
  record.height = 480;
  record.frameRate = 29.97;
  record.rateControl = kHL265ConstantBitrate;
  record.bitrateKbps = 2500;
  record.keyInterval = 0;
  record.bFrames = 3;
  void* handle = HL265EncoderOpen(&record);
  ASSERT_NE(handle, nullptr);
  const x265_param settings = EncoderSettings(handle);
  EXPECT_EQ(settings.sourceWidth, 640);
  EXPECT_EQ(settings.sourceHeight, 480);
  EXPECT_EQ(settings.fpsNum, 2997u);
  EXPECT_EQ(settings.fpsDenom, 100u);
  EXPECT_EQ(settings.rc.bitrate, 2500);
  EXPECT_EQ(settings.rc.vbvMaxBitrate, 2500);
  EXPECT_EQ(settings.rc.vbvBufferSize, 2500);
  EXPECT_EQ(settings.keyframeMax, 250);
  EXPECT_EQ(settings.bframes, 3);
  HL265EncoderClose(handle);
}

TEST(HL265Encoder, GivesNoHandleForARecordItCannotOpen) {
  struct Case {
    const char* what;
    void (*change)(HL265OpenParam&);
  };
  const std::vector<Case> cases = {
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
      {"unknown rate control", [](HL265OpenParam& r) { r.rateControl = 2; }},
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
