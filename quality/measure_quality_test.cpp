#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "quality/psnr_ssim.h"
#include "quality/testing/case_measurer.h"
#include "tests/test_support.h"

namespace {

using testing_support::EncodeClipWithX264;
using testing_support::FileExists;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

struct Measured {
  std::string printed;
  std::string psnrText;
  std::string ssimText;
};

Measured Measure(CaseMeasurer& batch) {
  Measured measured;
  testing::internal::CaptureStdout();
  batch.MeasureQuality(measured.psnrText, measured.ssimText);
  std::fflush(stdout);
  measured.printed = testing::internal::GetCapturedStdout();
  return measured;
}

std::string CommandLine(const TestCase& testCase) {
  return "ffmpeg -i " + testCase.outputFile + " -c:v rawvideo -pix_fmt yuv420p -vsync 0 -y " +
         testCase.decodeFile + "\n";
}

void SetUpCase(CaseMeasurer& batch, const std::string& input, const std::string& extension,
               int width, int height) {
  batch.testCase.inputFile = input;
  batch.testCase.outputFile = input + extension;
  batch.testCase.decodeFile = input + "decode.yuv";
  batch.testCase.width = width;
  batch.testCase.height = height;
}

const char kZeroLines[] =
    "PsnrSsim: Could not open the file!\n"
    "PSNR Y:0.0000  U:0.0000  V:0.0000  Global:0.0000 \n"
    "SSIM Y:0.00000  U:0.00000  V:0.00000  Global:0.00000 \n";

TEST(MeasureQuality, PathWithShellCharactersReachesTheDecoderUnchanged) {
  // Blanks, both quotes, a semicolon, $(...) and a backquote: a command interpreter would split,
  // unquote or run parts of this; the decoder must get it as one argument.
  TempDir dir;
  const std::string input = dir.File("clip a 'b' \"c\"; $(touch PWNED) `touch PWNED2`.yuv");
  ASSERT_TRUE(testing_support::MakeTestSourceClip(input, 64, 48, 5));
  CaseMeasurer batch;
  SetUpCase(batch, input, ".h264", 64, 48);
  // QP 0 is lossless.
  ASSERT_TRUE(EncodeClipWithX264(input, 64, 48, {"-qp", "0"}, batch.testCase.outputFile));

  const Measured measured = Measure(batch);
  // Lossless: infinite PSNR everywhere, spelled as printf spells it, and SSIM exactly 1.
  EXPECT_EQ(measured.printed, CommandLine(batch.testCase) +
                                  "PSNR Y:inf  U:inf  V:inf  Global:inf \n"
                                  "SSIM Y:1.00000  U:1.00000  V:1.00000  Global:1.00000 \n");
  EXPECT_EQ(measured.psnrText, "inf");
  EXPECT_EQ(measured.ssimText, "1.000000");
  EXPECT_EQ(ReadFile(batch.testCase.decodeFile).size(), 64u * 48 * 3 / 2 * 5);
  EXPECT_FALSE(FileExists("PWNED"));
  EXPECT_FALSE(FileExists("PWNED2"));
  EXPECT_FALSE(FileExists(dir.File("PWNED")));
}

TEST(MeasureQuality, ReturnsPerFrameAndPooledValues) {
  TempDir dir;
  const std::string input = dir.File("clip.yuv");
  ASSERT_TRUE(testing_support::MakeTestSourceClip(input, 96, 64, 6));
  CaseMeasurer batch;
  SetUpCase(batch, input, ".h264", 96, 64);
  ASSERT_TRUE(EncodeClipWithX264(input, 96, 64, {"-qp", "30"}, batch.testCase.outputFile));
  Measure(batch);
  const QualityResult& result = batch.last;
  ASSERT_TRUE(result.ok) << result.reason;
  EXPECT_EQ(result.framesDecoded, 6);
  EXPECT_EQ(result.framesCompared, 6);
  ASSERT_EQ(result.frames.size(), 6u);
  for (int plane = 0; plane < 3; ++plane) {
    // The means are the means of the kept frame values; the pooled PSNR is that of their SSE.
    double psnr = 0, ssim = 0;
    uint64_t sse = 0;
    for (const FrameQuality& frame : result.frames) {
      psnr += frame.psnr[plane];
      ssim += frame.ssim[plane];
      sse += frame.sse[plane];
    }
    EXPECT_DOUBLE_EQ(result.psnr[plane], psnr / 6) << plane;
    EXPECT_DOUBLE_EQ(result.ssim[plane], ssim / 6) << plane;
    const uint64_t samples = plane == 0 ? 96 * 64 : 48 * 32;
    EXPECT_DOUBLE_EQ(result.pooledPsnr[plane], SseToPsnr(sse, samples * 6)) << plane;
  }
}

TEST(MeasureQuality, FailsWhenTheDecoderFails) {
  TempDir dir;
  CaseMeasurer batch;
  SetUpCase(batch, dir.File("none.yuv"), ".h264", 64, 48);
  Measure(batch);
  EXPECT_FALSE(batch.last.ok);
  EXPECT_EQ(batch.last.reason.rfind("the decoder ffmpeg failed with status ", 0), 0u)
      << batch.last.reason;
  EXPECT_EQ(batch.last.framesCompared, 0);
}

TEST(MeasureQuality, HandsBackLumaValuesAsSixDecimalTexts) {
  TempDir dir;
  const std::string input = dir.File("clip.yuv");
  ASSERT_TRUE(testing_support::MakeTestSourceClip(input, 96, 64, 6));
  CaseMeasurer batch;
  SetUpCase(batch, input, ".h264", 96, 64);
  ASSERT_TRUE(EncodeClipWithX264(input, 96, 64, {"-qp", "30"}, batch.testCase.outputFile));

  const Measured measured = Measure(batch);
  PsnrSsim direct;
  testing::internal::CaptureStdout();
  direct.Calculate(96, 64, input, batch.testCase.decodeFile);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  direct.Close();
  char lines[256];
  std::snprintf(lines, sizeof lines,
                "PSNR Y:%.4f  U:%.4f  V:%.4f  Global:%.4f \nSSIM Y:%.5f  U:%.5f  V:%.5f  "
                "Global:%.5f \n",
                direct.GetPsnr()[0], direct.GetPsnr()[1], direct.GetPsnr()[2],
                direct.GetGlobalPsnr(), direct.GetSsim()[0], direct.GetSsim()[1],
                direct.GetSsim()[2], direct.GetGlobalSsim());
  EXPECT_EQ(measured.printed, CommandLine(batch.testCase) + lines);
  char psnr[32], ssim[32];
  std::snprintf(psnr, sizeof psnr, "%.6f", direct.GetPsnr()[0]);
  std::snprintf(ssim, sizeof ssim, "%.6f", direct.GetSsim()[0]);
  EXPECT_EQ(measured.psnrText, psnr);
  EXPECT_EQ(measured.ssimText, ssim);
  EXPECT_GT(direct.GetPsnr()[0], 20.0);
  EXPECT_LT(direct.GetPsnr()[0], 80.0);
  EXPECT_NE(direct.GetPsnr()[0], direct.GetGlobalPsnr());
}

TEST(MeasureQuality, FailedDecodeDoesNotMeasureAnEarlierRowsDecodeFile) {
  // The decode file of an earlier row lies at the path and would measure as lossless.
  TempDir dir;
  const std::string input = dir.File("clip.yuv");
  testing_support::WriteNumberedClip(input, 32, 32, 3);
  CaseMeasurer batch;
  SetUpCase(batch, input, ".h265", 32, 32);
  WriteFile(batch.testCase.outputFile, "this is no bitstream at all");
  WriteFile(batch.testCase.decodeFile, ReadFile(input));

  const Measured measured = Measure(batch);
  const std::string command = CommandLine(batch.testCase);
  ASSERT_EQ(measured.printed.compare(0, command.size(), command), 0) << measured.printed;
  const std::string rest = measured.printed.substr(command.size());
  const std::string failure = "PsnrSsim: The decoder ffmpeg failed with status ";
  ASSERT_EQ(rest.compare(0, failure.size(), failure), 0) << rest;
  const size_t lineEnd = rest.find('\n');
  ASSERT_NE(lineEnd, std::string::npos);
  EXPECT_NE(std::atoi(rest.substr(failure.size()).c_str()), 0);
  // Depending on how far it got, the decoder leaves no file or an empty one.
  const std::string measuredPart = rest.substr(lineEnd + 1);
  EXPECT_TRUE(measuredPart == kZeroLines ||
              measuredPart == std::string("PsnrSsim: No valid frame!\n") +
                                  (kZeroLines + std::string(kZeroLines).find('\n') + 1))
      << measuredPart;
  EXPECT_EQ(measured.psnrText, "0.000000");
  EXPECT_EQ(measured.ssimText, "0.000000");
  EXPECT_EQ(ReadFile(batch.testCase.decodeFile), "");
}

TEST(MeasureQuality, MissingDecoderIsReportedAndMeasuresNothing) {
  TempDir dir;
  TempDir emptyPath;
  const std::string input = dir.File("clip.yuv");
  testing_support::WriteNumberedClip(input, 32, 32, 2);
  CaseMeasurer batch;
  SetUpCase(batch, input, ".h264", 32, 32);
  WriteFile(batch.testCase.decodeFile, ReadFile(input));

  Measured measured;
  {
    const testing_support::ScopedEnv noDecoder("PATH", emptyPath.path());
    measured = Measure(batch);
  }

  EXPECT_EQ(measured.printed,
            CommandLine(batch.testCase) +
                "PsnrSsim: Could not start the decoder ffmpeg: No such file or directory\n" +
                kZeroLines);
  EXPECT_EQ(measured.psnrText, "0.000000");
  EXPECT_EQ(measured.ssimText, "0.000000");
}

}  // namespace
