// The row's measurement after a real encode through the encoder library (libx264), decoded by the
// real ffmpeg: what the batch does with a row, without the batch.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "encode/encode_row.h"
#include "encoder/video_encoder.h"
#include "quality/quality_row.h"
#include "tests/test_support.h"

using namespace quality;

namespace {

using testing_support::TempDir;

constexpr int kWidth = 176;
constexpr int kHeight = 144;
constexpr int kClipFrames = 10;

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// A frameCount of twice the clip: the encode repeats the clip, the decode holds every picture
// encoded, and the measurement compares the frames the source has (the first 10 of 20), with one
// note line. A decode of another number of frames than the pictures encoded still fails.
TEST(QualityRealEncode, ClipRepeatedByTheEncodeIsMeasuredOverTheFramesItHas) {
  TempDir dir;
  config::TestCase testCase;
  testCase.inputFile = dir.File("clip.yuv");
  testCase.outputFile = testCase.inputFile + ".h264";
  testCase.decodeFile = testCase.inputFile + "decode.yuv";
  ASSERT_TRUE(
      testing_support::MakeTestSourceClip(testCase.inputFile, kWidth, kHeight, kClipFrames));
  testCase.encoderId = 100;
  testCase.width = kWidth;
  testCase.height = kHeight;
  testCase.fps = 25;
  testCase.frameCount = 2 * kClipFrames;
  testCase.rcMode = 0;
  testCase.curQP = 30;
  testCase.optstring = "preset=veryfast";

  testing::internal::CaptureStdout();
  const encode::EncodeResult encoded = encode::RunEncodeToFile(testCase, testCase.outputFile);
  std::fflush(stdout);
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(encoded.ok) << encoded.reason;
  ASSERT_EQ(encoded.packetsEncoded, 2 * kClipFrames);

  testing::internal::CaptureStdout();
  const QualityResult quality = MeasureRowQuality(testCase, encoded.packetsEncoded);
  std::fflush(stdout);
  const std::string printed = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(quality.ok) << quality.reason << "\n" << printed;
  EXPECT_EQ(quality.framesDecoded, 2 * kClipFrames);
  EXPECT_EQ(quality.framesCompared, kClipFrames);
  EXPECT_EQ(quality.frames.size(), static_cast<size_t>(kClipFrames));
  EXPECT_GT(quality.psnr[0], 25.0);
  EXPECT_LT(quality.psnr[0], 60.0);
  const std::string note = "Note: the source file " + testCase.inputFile +
                           " holds 10 frames; the first 10 of the 20 decoded frames were compared "
                           "(the encode repeated the clip)\n";
  EXPECT_EQ(Occurrences(printed, note), 1u) << printed;
  EXPECT_EQ(Occurrences(printed, "Note:"), 1u) << printed;
  // The note comes after the two result lines.
  EXPECT_GT(printed.find(note), printed.find("SSIM Y:")) << printed;

  testing::internal::CaptureStdout();
  const QualityResult wrongCount = MeasureRowQuality(testCase, encoded.packetsEncoded - 1);
  std::fflush(stdout);
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(wrongCount.ok);
  EXPECT_EQ(wrongCount.reason, "the decode file " + testCase.decodeFile +
                                   " holds 20 frames, the encoder gave 19 pictures");
}

// A row within the clip prints no note.
TEST(QualityRealEncode, RowWithinTheClipPrintsNoNote) {
  TempDir dir;
  config::TestCase testCase;
  testCase.inputFile = dir.File("clip.yuv");
  testCase.outputFile = testCase.inputFile + ".h264";
  testCase.decodeFile = testCase.inputFile + "decode.yuv";
  ASSERT_TRUE(
      testing_support::MakeTestSourceClip(testCase.inputFile, kWidth, kHeight, kClipFrames));
  testCase.encoderId = 100;
  testCase.width = kWidth;
  testCase.height = kHeight;
  testCase.fps = 25;
  testCase.frameCount = kClipFrames;
  testCase.curQP = 30;
  testing::internal::CaptureStdout();
  const encode::EncodeResult encoded = encode::RunEncodeToFile(testCase, testCase.outputFile);
  ASSERT_TRUE(encoded.ok) << encoded.reason;
  const QualityResult quality = MeasureRowQuality(testCase, encoded.packetsEncoded);
  std::fflush(stdout);
  const std::string printed = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(quality.ok) << quality.reason;
  EXPECT_EQ(quality.framesCompared, kClipFrames);
  EXPECT_EQ(printed.find("Note:"), std::string::npos) << printed;
}

}  // namespace
