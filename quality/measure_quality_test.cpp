/*
 * Checks the measurement of one encoded row from the outside: what it prints, the result and texts
 * it hands back, and the files it leaves. A test fills in a case, puts a clip and bitstream on
 * disk where it needs them, and runs the measurement either with the ffmpeg found on PATH or with
 * a shell script that takes its place. Expected values come from a second, direct measurement,
 * from arithmetic on the frame values, or from literal text. Environment changes and script
 * decoders belong to a scope, so a measurement meant to see them has to run before that scope
 * ends.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "encode/clip.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "quality/frame_crops.h"
#include "quality/psnr_ssim.h"
#include "quality/testing/case_measurer.h"
#include "tests/test_support.h"

using namespace quality;

namespace {

using testing_support::EncodeClipWithX264;
using testing_support::FileExists;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// What one run gives its caller directly. The full result, with its failure reason and frame
// values, is not copied here; tests read it from the measurer's last.
struct Measured {
  std::string printed;
  std::string psnrText;
  std::string ssimText;
};

Measured Measure(CaseMeasurer& batch) {
  Measured measured;
  testing::internal::CaptureStdout();
  batch.MeasureQuality(measured.psnrText, measured.ssimText);
  // Emptied while the capture is still in place, so that text waiting in stdio's buffer lands in
  // this run's capture and not in whatever is printed afterwards.
  std::fflush(stdout);
  measured.printed = testing::internal::GetCapturedStdout();
  return measured;
}

// Builds the first line a run prints. The paths stand in it bare, without quotes and without the
// "file:" that the decoder receives in front of them, so this is the line for the reader and not
// the exact argument list.
std::string CommandLine(const config::TestCase& testCase) {
  return "ffmpeg -i " + testCase.outputFile + " -c:v rawvideo -pix_fmt yuv420p -vsync 0 -y " +
         testCase.decodeFile + "\n";
}

// Derives the two other paths by plain appending, so "clip.yuv" with ".h264" gives "clip.yuv.h264"
// and "clip.yuvdecode.yuv". It creates no files, and it leaves fps and metrics alone: a test that
// needs those sets them afterwards.
void SetUpCase(CaseMeasurer& batch, const std::string& input, const std::string& extension,
               int width, int height) {
  batch.testCase.inputFile = input;
  batch.testCase.outputFile = input + extension;
  batch.testCase.decodeFile = input + "decode.yuv";
  batch.testCase.width = width;
  batch.testCase.height = height;
}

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
  // A 4:2:0 frame takes 64 * 48 * 3 / 2 = 4608 bytes, so five frames make 23040. The size shows
  // that the whole clip was decoded to the odd path itself and not to some part of it.
  EXPECT_EQ(ReadFile(batch.testCase.decodeFile).size(), 64u * 48 * 3 / 2 * 5);
  // The touch commands in the name are relative, so an interpreter would leave their files in the
  // working directory. The temporary folder is looked at as well.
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
  // The returned texts are not needed here; the run is made for the result it leaves in
  // batch.last.
  Measure(batch);
  const QualityResult& result = batch.last;
  ASSERT_TRUE(result.ok) << result.reason;
  EXPECT_EQ(result.framesDecoded, 6);
  EXPECT_EQ(result.framesCompared, 6);
  ASSERT_EQ(result.frames.size(), 6u);
  for (int plane = 0; plane < 3; ++plane) {
    // The means are the means of the kept frame values; the pooled PSNR is that of their SSE.
    double psnr = 0, ssim = 0;
    // The squared errors are summed as integers, which keeps the pooled value free of rounding
    // until the final conversion to decibels.
    uint64_t sse = 0;
    for (const FrameQuality& frame : result.frames) {
      psnr += frame.psnr[plane];
      ssim += frame.ssim[plane];
      sse += frame.sse[plane];
    }
    EXPECT_DOUBLE_EQ(result.psnr[plane], psnr / 6) << plane;
    EXPECT_DOUBLE_EQ(result.ssim[plane], ssim / 6) << plane;
    // Chroma is halved in both directions: 96 * 64 = 6144 luma samples a frame, but 48 * 32 = 1536
    // in either chroma plane. Using the luma count for chroma would raise its PSNR by about 6 dB.
    const uint64_t samples = plane == 0 ? 96 * 64 : 48 * 32;
    // Pooling divides the error of the whole clip by the samples of its six frames and takes the
    // logarithm once. That is generally not the mean of the frame PSNRs checked above, because the
    // logarithm is not linear.
    EXPECT_DOUBLE_EQ(result.pooledPsnr[plane], SseToPsnr(sse, samples * 6)) << plane;
  }
}

// A Y4M source measured through the description its encode made (the row's way: the frame
// headers read once) gives what describing it anew gives, frame by frame.
TEST(MeasureQuality, TheEncodesDescriptionOfAY4mSourceMeasuresAsDescribingItAnew) {
  TempDir dir;
  const std::string raw = dir.File("clip.yuv");
  ASSERT_TRUE(testing_support::MakeTestSourceClip(raw, 64, 48, 4));
  const std::string frames = ReadFile(raw);
  const size_t frameBytes = 64 * 48 * 3 / 2;
  std::string y4m = "YUV4MPEG2 W64 H48 F25:1 Ip A1:1 C420jpeg\n";
  // Wraps the same raw pictures: a Y4M frame is its "FRAME" line followed by the 4608 bytes of
  // samples. The pixels therefore match those the bitstream is encoded from.
  for (size_t k = 0; k < 4; ++k) y4m += "FRAME\n" + frames.substr(k * frameBytes, frameBytes);
  const std::string input = dir.File("clip.y4m");
  WriteFile(input, y4m);
  CaseMeasurer batch;
  // The case gives no size, so 64x48 has to come from the stream header. A measurement that relied
  // on the case's width and height could not succeed here.
  SetUpCase(batch, input, ".h264", 0, 0);
  ASSERT_TRUE(EncodeClipWithX264(raw, 64, 48, {"-qp", "30"}, batch.testCase.outputFile));

  std::FILE* file = std::fopen(input.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  encode::Clip clip;
  std::string why;
  ASSERT_TRUE(encode::DescribeClip(file, batch.testCase, clip, &why)) << why;
  // Closed before the description is used, so the measurement below cannot lean on this handle.
  std::fclose(file);
  testing::internal::CaptureStdout();
  // Both runs decode to the same path, one after the other. The first is given no description and
  // has to make its own; the second gets the one made above.
  const QualityResult anew = MeasureRowQuality(batch.testCase, 4);
  const QualityResult given = MeasureRowQuality(batch.testCase, 4, 1, &clip);
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(anew.ok) << anew.reason;
  ASSERT_TRUE(given.ok) << given.reason;
  ASSERT_EQ(given.frames.size(), 4u);
  ASSERT_EQ(anew.frames.size(), 4u);
  for (size_t k = 0; k < 4; ++k) {
    for (int plane = 0; plane < 3; ++plane) {
      // Compared exactly, not within a tolerance: the same bitstream and the same source pictures
      // must give the same numbers, whichever way the frames were located.
      EXPECT_EQ(given.frames[k].sse[plane], anew.frames[k].sse[plane]) << k << " " << plane;
      EXPECT_EQ(given.frames[k].ssim[plane], anew.frames[k].ssim[plane]) << k << " " << plane;
    }
  }
  EXPECT_LT(given.psnr[0], 100);  // lossy: the frames were compared, not skipped
}

// Compares representations instead of values. A not-a-number equals itself here when its bits
// agree, which == would deny and which unmeasured metrics need, while 0.0 and -0.0 count as
// different.
bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Returns the first ffmpeg on PATH (before a stand-in's folder goes in front of it).
std::string RealDecoder() {
  // An unset PATH is treated as an empty one, since a std::string must not be built from a null
  // pointer.
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "";
  size_t at = 0;
  // Steps from colon to colon. For "/a:/b" the first round has at = 0 and end = 2 and tries
  // "/a/ffmpeg"; the second has at = 3, finds no further colon, takes end = 5 and tries
  // "/b/ffmpeg"; then at = 6 lies past the size and the loop ends.
  while (at <= folders.size()) {
    // For the last folder find returns npos. The cap at the size keeps end + 1 from wrapping
    // around to 0, which would start the search over without end.
    const size_t end = std::min(folders.find(':', at), folders.size());
    const std::string candidate = folders.substr(at, end - at) + "/ffmpeg";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    at = end + 1;
  }
  return "";
}

// The decode file is measured while the decoder writes it; the row's values are those of
// measuring the finished file afterwards, bit for bit: every frame's values, the means, the
// pooled PSNR, the extra metrics and the crops. With the real decoder, and with the real
// decoder's output trickled into the file in pieces that cut frames, so that the measurement
// waits inside frames.
TEST(MeasureQuality, MeasuredWhileDecodingGivesTheBitsOfTheFinishedFile) {
  // Looked up before a script stands in for ffmpeg, because the script calls the real program by
  // this path; by its bare name it would find itself.
  const std::string real = RealDecoder();
  ASSERT_FALSE(real.empty());
  TempDir dir;
  const std::string input = dir.File("clip.yuv");
  constexpr int kWidth = 320, kHeight = 240, kFrames = 24;
  ASSERT_TRUE(testing_support::MakeTestSourceClip(input, kWidth, kHeight, kFrames));
  // The script takes the bitstream from its second argument, less the "file:" prefix, and appends
  // the decoded bytes in blocks of 50000. A frame here is 320 * 240 * 3 / 2 = 115200 bytes, so the
  // first one ends inside the third block. The 24 frames make 2764800 bytes: 55 full blocks and
  // one of 14800. fullblock stops dd from passing on short pipe reads, and an empty piece marks
  // the end of the stream.
  const struct {
    const char* what;
    std::string decoder;  // a stand-in's body; "" for the real decoder itself
  } decoders[] = {
      {"the real decoder", ""},
      {"the real decoder's frames in pieces",
       "in=${2#file:}; : > \"$out\"; '" + real + "' -v quiet -i \"$in\" -c:v rawvideo " +
           "-pix_fmt yuv420p -vsync 0 -f rawvideo - | while :; do dd bs=50000 count=1 " +
           "iflag=fullblock 2>/dev/null > \"$out.piece\"; [ -s \"$out.piece\" ] || break; " +
           "cat \"$out.piece\" >> \"$out\"; sleep 0.005; done; rm -f \"$out.piece\""},
  };
  for (const auto& d : decoders) {
    SCOPED_TRACE(d.what);
    CaseMeasurer batch;
    SetUpCase(batch, input, ".h264", kWidth, kHeight);
    batch.testCase.fps = 25;
    batch.testCase.metrics = "ms-ssim, xpsnr, ciede2000, psnr-hvs";
    ASSERT_TRUE(
        EncodeClipWithX264(input, kWidth, kHeight, {"-qp", "32"}, batch.testCase.outputFile));
    ExtraMetrics extra;
    // An empty return means that the names were understood. The same parsed set is given to both
    // measurements, so they compute the same values.
    ASSERT_EQ(ExtraMetricsOfCase(batch.testCase, &extra), "");
    QualityResult overlapped;
    {
      // Stays null in the first round, which leaves the real ffmpeg to be found on PATH. In the
      // second the script lives until the end of this block, and so for exactly the one overlapped
      // measurement.
      std::unique_ptr<testing_support::StandInDecoder> standIn;
      if (!d.decoder.empty())
        standIn = std::make_unique<testing_support::StandInDecoder>(d.decoder);
      testing::internal::CaptureStdout();
      overlapped = MeasureRowQuality(batch.testCase, kFrames, extra, 1);
      testing::internal::GetCapturedStdout();
    }
    ASSERT_TRUE(overlapped.ok) << overlapped.reason;

    // The finished file, measured afterwards through its name, as the measurement once did.
    PsnrSsim after;
    // Both settings have to be made before Calculate, which does the measuring; the frame loop
    // further down needs the kept frames.
    after.KeepFrames(true);
    after.SetExtraMetrics(extra);
    ASSERT_TRUE(after.Calculate(kWidth, kHeight, input, batch.testCase.decodeFile));
    // The results are read after Close, which ends the use of the files but leaves the computed
    // values in place.
    after.Close();
    ASSERT_EQ(overlapped.framesCompared, kFrames);
    ASSERT_EQ(after.FramesMeasured(), kFrames);
    for (int plane = 0; plane < 3; ++plane) {
      EXPECT_TRUE(SameBits(overlapped.psnr[plane], after.GetPsnr()[plane])) << plane;
      EXPECT_TRUE(SameBits(overlapped.ssim[plane], after.GetSsim()[plane])) << plane;
      // The pooled value is recomputed from the direct measurement's error sum, over 76800 * 24 =
      // 1843200 luma samples or 19200 * 24 = 460800 in a chroma plane.
      EXPECT_TRUE(SameBits(overlapped.pooledPsnr[plane],
                           SseToPsnr(after.GetSseSum()[plane],
                                     (plane == 0 ? kWidth * kHeight : kWidth * kHeight / 4) *
                                         static_cast<uint64_t>(kFrames))))
          << plane;
    }
    EXPECT_TRUE(SameBits(overlapped.globalPsnr, after.GetGlobalPsnr()));
    EXPECT_TRUE(SameBits(overlapped.globalSsim, after.GetGlobalSsim()));
    // Has to hold before the loop, which uses one index for both lists.
    ASSERT_EQ(overlapped.frames.size(), after.Frames().size());
    for (size_t k = 0; k < overlapped.frames.size(); ++k) {
      const FrameQuality& a = overlapped.frames[k];
      const FrameQuality& b = after.Frames()[k];
      for (int plane = 0; plane < 3; ++plane) {
        EXPECT_TRUE(SameBits(a.psnr[plane], b.psnr[plane])) << k << " " << plane;
        EXPECT_TRUE(SameBits(a.ssim[plane], b.ssim[plane])) << k << " " << plane;
        EXPECT_EQ(a.sse[plane], b.sse[plane]) << k << " " << plane;
      }
      for (int v = 0; v < metric::kFrameValueCount; ++v) {
        EXPECT_TRUE(SameBits(a.extra[v], b.extra[v])) << k << " " << v;
      }
    }
    for (int v = 0; v < metric::kRowValueCount; ++v) {
      EXPECT_TRUE(SameBits(overlapped.extra[v], after.GetExtraValues()[v])) << v;
    }
    // The bit comparison above would also pass if neither side had measured the metric and both
    // held the same not-a-number. This makes sure that a value was there to compare.
    EXPECT_FALSE(std::isnan(overlapped.extra[metric::RowValueAt("xpsnr.y")]));
    encode::Clip clip;
    // A raw clip has no header to describe it, so the description that TakeCrops needs is put
    // together by hand from the known size and the default format.
    clip.format = &DefaultFrameFormat();
    clip.width = kWidth;
    clip.height = kHeight;
    clip.frameBytes = FrameLayout(DefaultFrameFormat(), kWidth, kHeight).frameBytes;
    std::vector<FrameCrop> crops;
    std::string why;
    // Taking crops from the finished file may fail, but then the overlapped run must have none
    // either. Otherwise the two lists are compared entry by entry, down to the encoded images.
    ASSERT_TRUE(TakeCrops(input, clip, batch.testCase.decodeFile, after.Frames(), crops, &why) ||
                overlapped.crops.empty())
        << why;
    ASSERT_EQ(overlapped.crops.size(), crops.size()) << overlapped.cropsWhy;
    for (size_t c = 0; c < crops.size(); ++c) {
      EXPECT_EQ(overlapped.crops[c].frame, crops[c].frame) << c;
      EXPECT_EQ(overlapped.crops[c].sse, crops[c].sse) << c;
      EXPECT_EQ(overlapped.crops[c].decodePng, crops[c].decodePng) << c;
    }
    // The script deletes its piece file as its last step, so a leftover would mean that it was cut
    // short. With the real decoder there is none in the first place.
    EXPECT_FALSE(FileExists(batch.testCase.decodeFile + ".piece"));
  }
}

// A case's metrics attribute: the asked-for metrics on the console after the two lines, and in
// the result, per frame and over the frames; the others not-a-number.
TEST(MeasureQuality, MeasuresTheExtraMetricsTheCaseAsksFor) {
  TempDir dir;
  const std::string input = dir.File("clip.yuv");
  ASSERT_TRUE(testing_support::MakeTestSourceClip(input, 192, 176, 4));
  CaseMeasurer batch;
  SetUpCase(batch, input, ".h264", 192, 176);
  batch.testCase.metrics = "ciede2000, ms-ssim";
  ASSERT_TRUE(EncodeClipWithX264(input, 192, 176, {"-qp", "30"}, batch.testCase.outputFile));
  const Measured measured = Measure(batch);
  const QualityResult& result = batch.last;
  ASSERT_TRUE(result.ok) << result.reason;
  // The printed order is fixed and not the case's: the attribute names ciede2000 first, yet
  // MS-SSIM is expected on the earlier line.
  char lines[200];
  std::snprintf(lines, sizeof lines, "MS-SSIM:%.6f  (%.4f dB) \nCIEDE2000:%.4f \n",
                result.extra[metric::RowValueAt("msSsim")],
                result.extra[metric::RowValueAt("msSsimDb")],
                result.extra[metric::RowValueAt("ciede2000")]);
  EXPECT_NE(measured.printed.find(std::string("Global:")), std::string::npos);
  // Compares just the tail of the output, as long as the expected text, so the extra lines must
  // come last with nothing printed after them.
  EXPECT_EQ(measured.printed.substr(measured.printed.size() - std::strlen(lines)), lines);
  // Bounds for a lossy encode at QP 30: similar to the source but not identical. Values of exactly
  // 1 and 0 would mean that the source had been compared with itself.
  EXPECT_GT(result.extra[metric::RowValueAt("msSsim")], 0.8);
  EXPECT_LT(result.extra[metric::RowValueAt("msSsim")], 1.0);
  EXPECT_GT(result.extra[metric::RowValueAt("ciede2000")], 0.0);
  EXPECT_TRUE(std::isnan(result.extra[metric::RowValueAt("xpsnr.y")]));
  double msSsim = 0, ciede = 0;
  for (const FrameQuality& frame : result.frames) {
    msSsim += frame.extra[metric::FrameValueAt("ms_ssim")];
    ciede += frame.extra[metric::FrameValueAt("ciede2000")];
    EXPECT_TRUE(std::isnan(frame.extra[metric::FrameValueAt("xpsnr")]));
  }
  // The row values are plain means over the four frames. The decibel form of MS-SSIM is left out
  // of this check.
  EXPECT_DOUBLE_EQ(result.extra[metric::RowValueAt("msSsim")], msSsim / 4);
  EXPECT_DOUBLE_EQ(result.extra[metric::RowValueAt("ciede2000")], ciede / 4);

  // The same case again, now with a name that is no metric. The row as a whole fails, although its
  // bitstream decodes and was measured a moment ago.
  batch.testCase.metrics = "no-such-metric";
  Measure(batch);
  EXPECT_FALSE(batch.last.ok);
  // With a start position of 0, rfind can match at the very beginning alone, so this is a test for
  // a prefix; the rest of the reason stays open.
  EXPECT_EQ(batch.last.reason.rfind("the case's metrics cannot be measured: \"no-such-metric\"", 0),
            0u)
      << batch.last.reason;
}

TEST(MeasureQuality, FailsWhenTheDecoderFails) {
  TempDir dir;
  CaseMeasurer batch;
  // Neither the source nor the bitstream is created, so ffmpeg starts but has nothing to open. The
  // failure is therefore its exit status, unlike a decoder that cannot be started.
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
  // Measures the decode file that the row has left behind, which gives the expected numbers
  // independently of the row's printing. Calculate itself has to stay silent, since the result
  // lines are the row's to print.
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
  // The returned texts carry six decimals, while the printed lines have four for PSNR and five for
  // SSIM. They are formatted from the value itself and not cut from the console text.
  std::snprintf(psnr, sizeof psnr, "%.6f", direct.GetPsnr()[0]);
  std::snprintf(ssim, sizeof ssim, "%.6f", direct.GetSsim()[0]);
  EXPECT_EQ(measured.psnrText, psnr);
  EXPECT_EQ(measured.ssimText, ssim);
  // A finite, middling PSNR proves that a real lossy comparison took place; an infinite or zero
  // value could agree on both sides for the wrong reason.
  EXPECT_GT(direct.GetPsnr()[0], 20.0);
  EXPECT_LT(direct.GetPsnr()[0], 80.0);
  // Luma and global PSNR must differ for this clip, or handing back the global value by mistake
  // would go unnoticed.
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
  // The failure is the caller's to report (one line for the row); nothing is measured.
  EXPECT_EQ(measured.printed, CommandLine(batch.testCase));
  const std::string failure = "the decoder ffmpeg failed with status ";
  ASSERT_EQ(batch.last.reason.compare(0, failure.size(), failure), 0) << batch.last.reason;
  // atoi reads the digits right behind the prefix and stops at the blank: from "1 (decoding ..."
  // it takes 1. It gives 0 if no number stands there, so this checks both that a status is named
  // and that it is not zero.
  EXPECT_NE(std::atoi(batch.last.reason.substr(failure.size()).c_str()), 0);
  EXPECT_NE(batch.last.reason.find("(decoding " + batch.testCase.outputFile + ")"),
            std::string::npos);
  // An unmeasured row hands back zeros as text. The stale copy of the source would have given
  // "inf" here.
  EXPECT_EQ(measured.psnrText, "0.000000");
  EXPECT_EQ(measured.ssimText, "0.000000");
  // Depending on how far it got, the decoder leaves no file or an empty one.
  EXPECT_EQ(ReadFile(batch.testCase.decodeFile), "");
}

TEST(MeasureQuality, MissingDecoderIsReportedAndMeasuresNothing) {
  TempDir dir;
  TempDir emptyPath;
  const std::string input = dir.File("clip.yuv");
  testing_support::WriteNumberedClip(input, 32, 32, 2);
  CaseMeasurer batch;
  SetUpCase(batch, input, ".h264", 32, 32);
  // A copy of the source at the decode path: were it measured, the row would look lossless
  // although no decoder had run.
  WriteFile(batch.testCase.decodeFile, ReadFile(input));

  Measured measured;
  {
    // PATH names one empty folder for this run, so the program cannot be found. The inner block
    // gives the old value back before the checks.
    const testing_support::ScopedEnv noDecoder("PATH", emptyPath.path());
    measured = Measure(batch);
  }

  EXPECT_EQ(measured.printed, CommandLine(batch.testCase));
  // The last part is the system's own text for a file that does not exist, passed through into the
  // reason.
  EXPECT_EQ(batch.last.reason, "could not start the decoder ffmpeg: No such file or directory");
  EXPECT_EQ(measured.psnrText, "0.000000");
  EXPECT_EQ(measured.ssimText, "0.000000");
}

using testing_support::StandInDecoder;

TEST(MeasureQuality, DecodeThatIsNotTheEncodersPicturesMeasuresNothing) {
  // Each stand-in plays a decoder that went wrong in its own way; only the whole, clean decode
  // may be measured. The clip has 4 frames of 32x32 (1536 bytes each).
  TempDir dir;
  const std::string input = dir.File("clip.yuv");
  testing_support::WriteNumberedClip(input, 32, 32, 4);
  const std::string copy = "cat '" + input + "'";
  struct Case {
    const char* what;
    std::string body;
    std::string reason;  // "" for a measured row
  };
  const std::string decode = input + "decode.yuv";
  const std::string bitstream = " (decoding " + input + ".h264)";
  // The exit status counts before the content: a complete file is still refused after status 3. A
  // whole decode is 4 * 1536 = 6144 bytes. The partial file of 2000 is one frame and 464 bytes;
  // the slow one grows from 700 to 1000 and never fills a frame. The slow whole decode arrives as
  // eight blocks of 768, half a frame at a time, so a reader must wait for the rest and not take a
  // pause for the end.
  const std::vector<Case> cases = {
      {"a whole decode", copy + " > \"$out\"", ""},
      {"status 3 after a whole decode", copy + " > \"$out\"; exit 3",
       "the decoder ffmpeg failed with status 3" + bitstream},
      {"ended by a signal", "kill -9 $$", "the decoder ffmpeg was ended by signal 9" + bitstream},
      {"1 of 4 frames", "head -c 1536 '" + input + "' > \"$out\"",
       "the decode file " + decode + " holds 1 frames, the encoder gave 4 pictures"},
      {"5 of 4 frames", "(" + copy + "; head -c 1536 '" + input + "') > \"$out\"",
       "the decode file " + decode + " holds 5 frames, the encoder gave 4 pictures"},
      {"a partial frame", "head -c 2000 '" + input + "' > \"$out\"",
       "the decode file " + decode +
           " holds 2000 bytes, not a whole number of 32x32 frames (1536 bytes each)"},
      // The row makes the decode file before the decoder starts: one that writes nothing leaves
      // it empty, one that removes it leaves none, one that puts another file at the name has
      // written nothing this row reads.
      {"nothing written", "exit 0",
       "the decode file " + decode + " holds 0 frames, the encoder gave 4 pictures"},
      {"no file", "rm -f \"$out\"",
       "the decoder ffmpeg left no readable decode file " + decode + ": does not exist"},
      {"another file at the name", "rm -f \"$out\"; " + copy + " > \"$out\"",
       "the decode file " + decode +
           " is no longer the file made for the decoder (it was replaced while the decoder "
           "ran); not measured"},
      {"a whole decode, slowly",
       "for i in 1 2 3 4 5 6 7 8; do dd bs=768 count=1 2>/dev/null >> \"$out\"; sleep 0.02; done < "
       "'" +
           input + "'",
       ""},
      {"a partial frame, slowly",
       "head -c 700 '" + input + "' > \"$out\"; sleep 0.2; head -c 1000 '" + input +
           "' | tail -c 300 >> \"$out\"",
       "the decode file " + decode +
           " holds 1000 bytes, not a whole number of 32x32 frames (1536 bytes each)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CaseMeasurer batch;
    SetUpCase(batch, input, ".h264", 32, 32);
    batch.testCase.fps = 25;
    // An earlier row's decode, different from anything the stand-ins write.
    WriteFile(decode, std::string(1536 * 4, '\x7f'));
    Measured measured;
    {
      // Replaces ffmpeg for this one measurement; the next round brings its own script.
      const StandInDecoder decoder(c.body);
      testing::internal::CaptureStdout();
      // The 4 is the number of pictures the encoder gave, which the decoded frames are held
      // against.
      batch.last = MeasureRowQuality(batch.testCase, 4);
      std::fflush(stdout);
      measured.printed = testing::internal::GetCapturedStdout();
    }
    EXPECT_EQ(batch.last.ok, c.reason.empty());
    EXPECT_EQ(batch.last.reason, c.reason);
    if (c.reason.empty()) {
      EXPECT_EQ(batch.last.framesCompared, 4);
      EXPECT_TRUE(std::isinf(batch.last.psnr[0]));
    } else {
      // Not even the two result lines: nothing was measured.
      EXPECT_EQ(measured.printed, CommandLine(batch.testCase));
      EXPECT_EQ(batch.last.framesCompared, 0);
      // A failed row holds zero, which cannot be taken for the infinite PSNR of a perfect one.
      EXPECT_EQ(batch.last.psnr[0], 0.0);
    }
  }
}

// The decoder's output stays off the console; a failed decode hands back its last lines (of the
// last 16 KB, progress lines split at their carriage returns), which PrintDecoderLog shows.
TEST(MeasureQuality, DecoderOutputIsKeptAndOnlyItsLastLinesComeBackWhenTheDecodeFails) {
  TempDir dir;
  const std::string input = dir.File("clip.yuv");
  testing_support::WriteNumberedClip(input, 32, 32, 2);
  std::vector<std::string> thirty;
  // Of thirty lines the last twelve are expected, 19 to 30; the earlier eighteen are dropped.
  for (int line = 19; line <= 30; ++line) thirty.push_back("line " + std::to_string(line));
  // In the second case 20000 bytes without a line break overflow the 16 KB that are kept. The long
  // line has then lost its beginning and is left out altogether, so "real error" remains alone. In
  // the third, "out" goes to standard output and the rest to standard error, yet they come back in
  // the order written: both streams end up in one log.
  const struct {
    const char* what;
    std::string body;
    std::vector<std::string> lines;
  } cases[] = {
      {"30 lines, status 1", "for i in $(seq 1 30); do echo \"line $i\" >&2; done; exit 1", thirty},
      {"a line longer than what is kept",
       "head -c 20000 /dev/zero | tr '\\0' x >&2; "
       "printf '\\nreal error\\n' >&2; exit 1",
       {"real error"}},
      {"progress lines",
       "printf 'frame=1\\rframe=2\\r' >&2; echo 'out' ; echo bad >&2; exit 2",
       {"frame=1", "frame=2", "out", "bad"}},
      {"status 0 but no decode file", "echo 'nothing written' >&2", {"nothing written"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CaseMeasurer batch;
    SetUpCase(batch, input, ".h264", 32, 32);
    batch.testCase.fps = 25;
    QualityResult result;
    std::string printed, errors;
    {
      const StandInDecoder decoder(c.body);
      testing::internal::CaptureStdout();
      testing::internal::CaptureStderr();
      result = MeasureRowQuality(batch.testCase, 2);
      // Called inside the capture, so its text follows the command line in the same output and the
      // order of the two can be checked.
      PrintDecoderLog(result);
      std::fflush(stdout);
      std::fflush(stderr);
      errors = testing::internal::GetCapturedStderr();
      printed = testing::internal::GetCapturedStdout();
    }
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.decoderLog, c.lines);
    // The kept lines are shown on standard output. Standard error stays empty, although the
    // scripts write to it.
    EXPECT_EQ(errors, "");
    std::string shown =
        "The decoder's last " + std::to_string(c.lines.size()) + " lines (standard error):\n";
    for (const std::string& line : c.lines) shown += "  " + line + "\n";
    EXPECT_EQ(printed, CommandLine(batch.testCase) + shown);
  }
}

TEST(MeasureQuality, PassingRealDecodeLeavesNothingOnStandardError) {
  TempDir dir;
  const std::string input = dir.File("clip.yuv");
  ASSERT_TRUE(testing_support::MakeTestSourceClip(input, 64, 48, 4));
  CaseMeasurer batch;
  SetUpCase(batch, input, ".h264", 64, 48);
  ASSERT_TRUE(EncodeClipWithX264(input, 64, 48, {"-qp", "20"}, batch.testCase.outputFile));
  // The capture redirects the process's standard error itself, so text from a child that inherited
  // it would be caught too.
  testing::internal::CaptureStderr();
  const QualityResult result = MeasureRowQuality(batch.testCase, 4);
  std::fflush(stderr);
  const std::string errors = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(result.ok) << result.reason;
  EXPECT_EQ(errors, "");  // no banner, configuration or progress line
  EXPECT_TRUE(result.decoderLog.empty());
  testing::internal::CaptureStdout();
  // With an empty log not even the heading appears, so callers may print the log of a passing row
  // without asking first.
  PrintDecoderLog(result);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(MeasureQuality, DecoderPastItsTimeLimitIsStoppedAndTheRowFails) {
  TempDir dir;
  const std::string input = dir.File("clip.yuv");
  testing_support::WriteNumberedClip(input, 32, 32, 2);
  CaseMeasurer batch;
  SetUpCase(batch, input, ".h264", 32, 32);
  batch.testCase.fps = 25;
  // Shortens the limit to 300 ms for this test; by the normal rule the decoder would have more
  // than a minute, longer than the script sleeps.
  const testing_support::ScopedEnv limit("ZR_DECODER_TIME_LIMIT_MS", "300");
  const StandInDecoder decoder("sleep 60");
  testing::internal::CaptureStdout();
  const uint32_t start = platform::TickCount();
  batch.last = MeasureRowQuality(batch.testCase, 2);
  // Unsigned subtraction gives the right distance even if the counter wraps around between the two
  // readings.
  const uint32_t took = platform::TickCount() - start;
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(batch.last.reason,
            "the decoder ffmpeg did not end within its time limit of 300 ms and was stopped "
            "(decoding " +
                batch.testCase.outputFile + ")");
  // The bound lies far above the 300 ms limit, to allow for a busy machine, and far below the 60
  // seconds of the script, so passing means that the decoder was stopped and not waited for.
  EXPECT_LT(took, 10000u);
  // The stopped decoder must also have been collected; a child still counted here would outlive
  // its row.
  EXPECT_EQ(platform::RunningChildCount(), 0);
}

TEST(MeasureQuality, TimeLimitIsTenTimesTheClipPlusAMinuteUnlessSetForTests) {
  // 250 frames at 25 per second play for 10 seconds; ten times that is 100000 ms, and the fixed
  // minute adds 60000. With no frames the minute alone remains.
  EXPECT_EQ(DecoderTimeLimitMs(250, 25), 60000u + 100000u);
  EXPECT_EQ(DecoderTimeLimitMs(0, 25), 60000u);
  // At one frame a second this comes to over 21 million million milliseconds, far beyond 32 bits.
  // The limit stays at the largest value instead of wrapping to a short one.
  EXPECT_EQ(DecoderTimeLimitMs(INT32_MAX, 1), UINT32_MAX);
  {
    const testing_support::ScopedEnv limit("ZR_DECODER_TIME_LIMIT_MS", "1234");
    EXPECT_EQ(DecoderTimeLimitMs(250, 25), 1234u);
  }
  // The value must be a whole number in range with nothing around it: "12ms" is not read as 12,
  // and 4294967296 is one more than the largest limit. Such a setting is reported and the computed
  // 160000 applies.
  for (const char* bad : {"", "0", "12ms", "-5", "4294967296"}) {
    const testing_support::ScopedEnv limit("ZR_DECODER_TIME_LIMIT_MS", bad);
    testing::internal::CaptureStdout();
    EXPECT_EQ(DecoderTimeLimitMs(250, 25), 160000u) << bad;
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              std::string("ZR_DECODER_TIME_LIMIT_MS=\"") + bad +
                  "\" is not a number of milliseconds from 1 to 4294967295; the default limit "
                  "applies\n");
  }
}

TEST(MeasureQuality, DecodePathThatCannotBeFreedFailsWithoutStartingTheDecoder) {
  TempDir dir;
  const std::string input = dir.File("clip.yuv");
  testing_support::WriteNumberedClip(input, 32, 32, 2);
  CaseMeasurer batch;
  SetUpCase(batch, input, ".h264", 32, 32);
  // A directory at the decode path stands for a name that cannot be cleared to make room for the
  // decode file.
  ASSERT_EQ(mkdir(batch.testCase.decodeFile.c_str(), 0755), 0);
  const std::string marker = dir.File("decoder-started");
  // Creating the marker is all this script does, so a missing marker proves that the decoder was
  // not started.
  const StandInDecoder decoder("touch '" + marker + "'");
  testing::internal::CaptureStdout();
  batch.last = MeasureRowQuality(batch.testCase, 2);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(batch.last.reason, "the decode file " + batch.testCase.decodeFile +
                                   " is a directory, which the decoder cannot replace");
  EXPECT_FALSE(FileExists(marker));
  // The directory must survive: the row reports what is in its way and does not delete it.
  EXPECT_TRUE(testing_support::FileExists(batch.testCase.decodeFile));
}

TEST(MeasureQuality, DecoderGetsBothPathsAsPlainFiles) {
  // A relative path that begins with "-" would be an option to the decoder, one with ":" a
  // protocol; both must arrive behind "file:".
  TempDir dir;
  const std::string argsFile = dir.File("args");
  // Writes its arguments one to a line, which shows where each begins and ends, and exits with 1
  // so that the row stops before measuring.
  const StandInDecoder decoder("printf '%s\\n' \"$@\" > '" + argsFile + "'; exit 1");
  CaseMeasurer batch;
  SetUpCase(batch, "-x:y.yuv", ".h264", 32, 32);
  testing::internal::CaptureStdout();
  batch.last = MeasureRowQuality(batch.testCase, 2);
  // The console line shows the paths as the case gives them; the prefix appears in the real
  // arguments checked next.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), CommandLine(batch.testCase));
  EXPECT_EQ(ReadFile(argsFile),
            "-i\nfile:-x:y.yuv.h264\n-c:v\nrawvideo\n-pix_fmt\nyuv420p\n-vsync\n0\n-y\n"
            "file:-x:y.yuvdecode.yuv\n");
}

}  // namespace
