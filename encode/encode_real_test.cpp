// The encode run against the real encoder library: x264 and x265 bitstreams that ffmpeg decodes
// back to every frame that was fed, with the report's counts matching the decoded picture types.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "encode/testing/case_encoder.h"
#include "encode/testing/encode_report_parse.h"
#include "encoder/video_encoder.h"
#include "tests/test_support.h"

using namespace encode;

namespace {

using testing_support::ProcessResult;
using testing_support::RunProgram;
using testing_support::TempDir;

constexpr int kWidth = 352;
constexpr int kHeight = 288;
constexpr size_t kFrameBytes = static_cast<size_t>(kWidth) * kHeight * 3 / 2;
constexpr int kClipFrames = 10;

struct RealCase {
  int32_t encoderId;
  const char* extension;
  const char* demuxer;
  int32_t rcMode;
  int32_t curQP;
  int32_t bitrate;
  const char* optstring;
  int32_t frameCount;
};

// Names the case in test output.
void PrintTo(const RealCase& c, std::ostream* os) {
  *os << "encoder " << c.encoderId << ", rcMode " << c.rcMode << ", " << c.frameCount << " frames";
}

// Returns whether the library offers the encoder on this machine.
bool Available(int32_t id) {
  IVideoEncoder* encoder = nullptr;
  const int32_t created = ZrCreateVideoEncoder(id, &encoder);
  if (encoder != nullptr) ZrReleaseVideoEncoder(encoder);
  return created == kZrOk && encoder != nullptr;
}

class EncodeRealLibrary : public testing::TestWithParam<RealCase> {};

}  // namespace

TEST_P(EncodeRealLibrary, BitstreamDecodesToEveryFrameFedAndCountsMatch) {
  const RealCase& c = GetParam();
  if (!Available(c.encoderId)) GTEST_SKIP() << "encoder " << c.encoderId << " not available";
  TempDir dir;
  const std::string clip = dir.File("clip.yuv");
  ASSERT_TRUE(testing_support::MakeTestSourceClip(clip, kWidth, kHeight, kClipFrames));

  CaseEncoder batch;
  config::TestCase& testCase = batch.testCase;
  testCase.inputFile = clip;
  testCase.outputFile = clip + c.extension;
  testCase.encoderId = c.encoderId;
  testCase.width = kWidth;
  testCase.height = kHeight;
  testCase.fps = 30;
  testCase.frameCount = c.frameCount;  // more than the clip holds: read cyclically
  testCase.rcMode = c.rcMode;
  testCase.curQP = c.curQP;
  testCase.bitrate = c.bitrate;
  testCase.optstring = c.optstring;
  testing::internal::CaptureStdout();
  batch.Encode(testCase.inputFile, testCase.outputFile);
  const std::string out = testing::internal::GetCapturedStdout();

  const EncodeReport counts = ParseEncodeReport(out);
  ASSERT_TRUE(counts.found) << out;
  ASSERT_EQ(counts.added, c.frameCount) << out;
  EXPECT_EQ(counts.addErrors, 0) << out;
  EXPECT_EQ(counts.got, c.frameCount) << out;
  EXPECT_EQ(counts.gotErrors, 0) << out;
  EXPECT_EQ(counts.keyPictures + counts.intraPictures + counts.pPictures + counts.bPictures,
            c.frameCount)
      << out;
  EXPECT_GE(counts.keyPictures, 1) << out;
  EXPECT_GT(testCase.measuredBitrate, 0.0);
  EXPECT_GT(testCase.measuredFps, 0.0);

  const std::string bitstream = testing_support::ReadFile(testCase.outputFile);
  ASSERT_GT(bitstream.size(), 4u);
  // The stream opens with its parameter sets: an SPS (H.264) or a VPS (H.265).
  EXPECT_EQ(bitstream.substr(0, 4), std::string("\0\0\0\1", 4));
  if (c.encoderId == 100) {
    EXPECT_EQ(bitstream[4] & 0x1F, 7);
  } else {
    EXPECT_EQ((bitstream[4] >> 1) & 0x3F, 32);
  }

  // As the quality measurement decodes: every picture once, none dropped or repeated for timing.
  const std::string decoded = dir.File("decoded.yuv");
  const ProcessResult decode = RunProgram(
      "ffmpeg", {"-hide_banner", "-loglevel", "error", "-f", c.demuxer, "-i", testCase.outputFile,
                 "-f", "rawvideo", "-pix_fmt", "yuv420p", "-vsync", "0", "-y", decoded});
  ASSERT_EQ(decode.status, 0) << decode.err;
  EXPECT_EQ(testing_support::ReadFile(decoded).size(), kFrameBytes * c.frameCount);

  // The decoder sees the same picture types the report counted.
  const ProcessResult probe =
      RunProgram("ffprobe", {"-v", "error", "-f", c.demuxer, "-show_entries", "frame=pict_type",
                             "-of", "csv=p=0", testCase.outputFile});
  ASSERT_EQ(probe.status, 0) << probe.err;
  int intra = 0, predicted = 0, bidirectional = 0;
  for (char type : probe.out) {
    intra += type == 'I';
    predicted += type == 'P';
    bidirectional += type == 'B';
  }
  EXPECT_EQ(intra, counts.keyPictures + counts.intraPictures) << probe.out;
  EXPECT_EQ(predicted, counts.pPictures) << probe.out;
  EXPECT_EQ(bidirectional, counts.bPictures) << probe.out;
}

INSTANTIATE_TEST_SUITE_P(
    X264AndX265, EncodeRealLibrary,
    testing::Values(RealCase{100, ".h264", "h264", 0, 27, 0, "preset=ultrafast", 25},
                    RealCase{101, ".h265", "hevc", 1, 0, 300, "preset=ultrafast", 25}),
    [](const testing::TestParamInfo<RealCase>& info) {
      return info.param.encoderId == 100 ? std::string("X264") : std::string("X265");
    });
