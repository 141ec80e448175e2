/*
 * Checks the converter and the -scale command line from the outside, by the bytes written, the
 * lines printed and the files left behind. Command-line tests go through the fixture's Run, which
 * hands an argument list to RunScaleMode; tests of single passes load the libraries first, then
 * call ConvertFrames on files they opened. Expected pixels come from the reference converters,
 * from the ffmpeg program or from the source bytes themselves. The loaded modules outlive a test,
 * so the fixture forgets them before and after it. Each capture of standard output must be closed
 * before the next one starts.
 */
#include "convert/scale_mode.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "convert/ffmpeg_modules.h"
#include "convert/testlibs/reference_scale.h"
#include "convert/testlibs/scale_test_support.h"
#include "platform/dynlib.h"
#include "tests/test_support.h"

using namespace convert;

namespace {

using scale_testing::FrameLines;
using testing_support::FileExists;
using testing_support::ReadFile;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::WriteFile;
using testing_support::WriteNumberedClip;

// Returns bytes of a pseudo-random pattern, the same for the same seed.
std::string NoiseBytes(size_t count, uint32_t seed) {
  std::string bytes(count, '\0');
  for (char& byte : bytes) {
    // A linear congruential step that relies on unsigned 32-bit wrap-around. The low bits of such
    // a generator repeat after few steps, so the byte is taken from the top eight. Seed 0 gives
    // 1013904223 first, whose top byte is 60.
    seed = seed * 1664525u + 1013904223u;
    byte = static_cast<char>(seed >> 24);
  }
  return bytes;
}

// Gives each test a temporary folder of its own, so no loader guard file of another run is seen.
class ScaleMode : public testing::Test {
 protected:
  // Forgetting on both sides keeps a test from inheriting loaded libraries: the tests that use the
  // fake libraries or the guard file need the load to happen anew, and must not leave their result
  // to the next test.
  void SetUp() override { convert::ForgetModulesForTesting(); }
  void TearDown() override { convert::ForgetModulesForTesting(); }

  // Runs the mode with the given options and returns what it printed.
  std::string Run(std::vector<std::string> options) {
    // The two leading arguments go in before any pointer is taken, because inserting moves the
    // strings and would leave earlier pointers dangling. The list is taken by value, so the mode
    // gets writable strings of its own.
    options.insert(options.begin(), {"zrharness", "-scale"});
    std::vector<char*> argv;
    for (std::string& option : options) argv.push_back(option.data());
    // The closing null matches what main receives; argc is taken from options and so does not
    // count it.
    argv.push_back(nullptr);
    testing::internal::CaptureStdout();
    // The mode returns 0 for refused runs too, so the callers tell success from failure by the
    // printed text and the files.
    EXPECT_EQ(RunScaleMode(static_cast<int>(options.size()), argv.data()), 0);
    return testing::internal::GetCapturedStdout();
  }

  // Loads this machine's FFmpeg; a failure carries what the loader printed.
  testing::AssertionResult LoadMachineFfmpeg() {
    testing::internal::CaptureStdout();
    const bool loaded = convert::InitModules(work_.path() + "/");
    const std::string out = testing::internal::GetCapturedStdout();
    if (loaded) return testing::AssertionSuccess();
    return testing::AssertionFailure() << out;
  }

  // Must stay declared before tmpDir_, whose initializer reads tmp_.path(): members are built in
  // declaration order. They are destroyed in reverse, so the environment override goes before the
  // folder it names.
  TempDir tmp_;
  TempDir work_;

 private:
  ScopedEnv tmpDir_{"TMPDIR", tmp_.path()};
};

TEST_F(ScaleMode, FirstPassEqualsDirectBicubicConversionAndIgnoresPartialFrame) {
  const int w = 96;
  const int h = 64;
  const std::string clip = work_.File("clip.yuv");
  ASSERT_TRUE(testing_support::MakeTestSourceClip(clip, w, h, 5));
  const std::string frames = ReadFile(clip);
  // A frame of 96x64 takes 9216 bytes; the 6144 added here fill a luma plane but no chroma, so a
  // reader that counted the rest as a frame would print a sixth line and write a sixth image.
  WriteFile(clip, frames + std::string(w * h, '\x10'));  // a partial sixth frame

  const std::string out = Run({"-mode", "2", "-i", clip, "-w", "96", "-h", "64"});
  // Both passes number their frames from 0, so the same five lines appear twice: five YUV frames,
  // then the five BGRA frames made from them.
  EXPECT_EQ(out, FrameLines(5) + FrameLines(5));
  const std::string converted = ReadFile(clip + ".convert.rgb");
  ASSERT_EQ(converted.size(), 5u * w * h * 4);
  EXPECT_TRUE(converted == reference::YuvToBgra(frames, w, h));
}

// Runs ConvertFrames on the file at inPath into outPath; returns false when it failed.
bool ConvertFile(const ConvertJob& job, const std::string& inPath, const std::string& outPath) {
  std::FILE* in = std::fopen(inPath.c_str(), "rb");
  std::FILE* out = std::fopen(outPath.c_str(), "wb");
  // Either open may fail alone, so each file is closed below under its own null check. The capture
  // is opened and closed in both cases to keep the pairs matched.
  bool ok = in != nullptr && out != nullptr;
  testing::internal::CaptureStdout();
  if (ok) ok = ConvertFrames(job, in, out);
  testing::internal::GetCapturedStdout();
  if (in != nullptr) std::fclose(in);
  // Buffered bytes may reach the disk only on closing, so a failed close counts as a failed
  // conversion.
  if (out != nullptr && std::fclose(out) != 0) ok = false;
  return ok;
}

TEST_F(ScaleMode, BothConversionsEqualFfmpegsForRandomEvenSizes) {
  ASSERT_TRUE(LoadMachineFfmpeg());
  // libswscale's fast paths work in blocks of pixels: widths that are no multiple of the block
  // once lost their last columns or wrote past the image. One frame of noise per size, sizes
  // drawn with a fixed seed: every side from 2 to 2000, most sizes with one short side, so the
  // test stays quick; ffmpeg converts a batch of sizes per run.
  std::mt19937 random(20240611);
  // Both ranges are doubled when drawn, which keeps each side even: long sides run from 2 to 2000,
  // short ones from 2 to 200. Even sides make the chroma planes exact quarters of the luma plane.
  std::uniform_int_distribution<int> longSide(1, 1000);
  std::uniform_int_distribution<int> shortSide(1, 100);
  constexpr int kSizes = 300;
  constexpr int kBatch = 50;
  for (int batchStart = 0; batchStart < kSizes; batchStart += kBatch) {
    struct Size {
      int w, h;
      std::string yuv, ours, oursBack, ffmpeg, ffmpegBack;
    };
    std::vector<Size> sizes;
    // One filter thread: ffmpeg would start a pool of them for each of the batch's streams.
    std::vector<std::string> toBgra = {"-hide_banner", "-loglevel", "error", "-filter_threads",
                                       "1"};
    // Copied while the list holds only the shared options; the inputs and outputs added later
    // differ between the two commands.
    std::vector<std::string> toYuv = toBgra;
    for (int i = batchStart; i < batchStart + kBatch && i < kSizes; ++i) {
      Size size;
      // Every tenth size long on both sides; the others alternate which side is short.
      size.w = 2 * (i % 10 == 0 || i % 2 == 0 ? longSide(random) : shortSide(random));
      // Of the indexes, 2 gives a long width and a short height, 3 the reverse, and 10 is long on
      // both sides. The order of the draws matters as well: width before height, from one
      // generator, or the sizes change.
      size.h = 2 * (i % 10 == 0 || i % 2 == 1 ? longSide(random) : shortSide(random));
      const std::string name = work_.File(std::to_string(i));
      size.yuv = name + ".yuv";
      size.ours = name + ".rgb";
      size.oursBack = name + ".back.yuv";
      size.ffmpeg = name + ".ffmpeg.rgb";
      size.ffmpegBack = name + ".ffmpeg.back.yuv";
      // The index is the seed, so each size gets its own noise and a failing size can be
      // reproduced.
      WriteFile(size.yuv, NoiseBytes(static_cast<size_t>(size.w) * size.h * 3 / 2, i));
      ScaleOptions options;
      options.width = size.w;
      options.height = size.h;
      options.mode = 2;
      ConvertJob first;
      ConvertJob second;
      ASSERT_TRUE(BuildConvertJobs(options, &first, &second));
      ASSERT_TRUE(ConvertFile(first, size.yuv, size.ours));
      // The way back starts from our own BGRA file, while ffmpeg's starts from ffmpeg's. The
      // second comparison therefore judges BGRA to YUV alone only when the first one holds.
      ASSERT_TRUE(ConvertFile(second, size.ours, size.oursBack));
      sizes.push_back(size);
    }
    // ffmpeg applies options to the file named next, and numbers its inputs in the order given.
    // All inputs are therefore added in this loop before any output, so that input i is size i of
    // the batch.
    for (size_t i = 0; i < sizes.size(); ++i) {
      const std::string dims = std::to_string(sizes[i].w) + "x" + std::to_string(sizes[i].h);
      toBgra.insert(toBgra.end(),
                    {"-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", dims, "-i", sizes[i].yuv});
      toYuv.insert(toYuv.end(),
                   {"-f", "rawvideo", "-pix_fmt", "bgra", "-s", dims, "-i", sizes[i].ffmpeg});
    }
    for (size_t i = 0; i < sizes.size(); ++i) {
      const std::string input = std::to_string(i);
      // Mapping input i to output i is needed because ffmpeg would otherwise choose the streams
      // for each output itself, from among all 50 inputs. The bicubic flag asks for the same
      // scaler setting as the harness.
      toBgra.insert(toBgra.end(), {"-map", input, "-sws_flags", "bicubic", "-pix_fmt", "bgra", "-f",
                                   "rawvideo", "-y", sizes[i].ffmpeg});
      toYuv.insert(toYuv.end(), {"-map", input, "-sws_flags", "bicubic", "-pix_fmt", "yuv420p",
                                 "-f", "rawvideo", "-y", sizes[i].ffmpegBack});
    }
    // Has to finish before the second command, which reads the BGRA files written here.
    const testing_support::ProcessResult bgra = testing_support::RunProgram("ffmpeg", toBgra);
    ASSERT_EQ(bgra.status, 0) << bgra.err;
    const testing_support::ProcessResult yuv = testing_support::RunProgram("ffmpeg", toYuv);
    ASSERT_EQ(yuv.status, 0) << yuv.err;
    for (const Size& size : sizes) {
      SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h));
      const std::string ours = ReadFile(size.ours);
      // Checked before the contents, so a short or overlong file is reported as a size error and
      // ends the test.
      ASSERT_EQ(ours.size(), static_cast<size_t>(size.w) * size.h * 4);
      EXPECT_TRUE(ours == ReadFile(size.ffmpeg)) << "first pass differs from ffmpeg";
      EXPECT_TRUE(ReadFile(size.oursBack) == ReadFile(size.ffmpegBack))
          << "BGRA to YUV 4:2:0 differs from ffmpeg";
      // Deleted after each batch to bound the disk space used: a single 2000x2000 BGRA image takes
      // 16,000,000 bytes, and each size leaves two BGRA files beside its three YUV ones.
      for (const std::string* path :
           {&size.yuv, &size.ours, &size.oursBack, &size.ffmpeg, &size.ffmpegBack}) {
        std::remove(path->c_str());
      }
    }
  }
}

TEST_F(ScaleMode, FramesLinesAndBytesDoNotDependOnTheNumberOfWorkers) {
  ASSERT_TRUE(LoadMachineFfmpeg());
  // More frames than any pipeline has slots, and a partial frame at the end that is neither
  // converted nor reported. Frames whose lines need padding go through buffers of their own;
  // lines that are multiples of the image alignment in every plane are read and written straight
  // from the images; an odd size leaves one byte of each frame to no plane.
  struct Case {
    int w, h;
  };
  for (const Case size : {Case{182, 66}, Case{256, 34}, Case{129, 35}}) {
    const int w = size.w;
    const int h = size.h;
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    // Rounded down once for the whole frame, whereas each chroma plane is rounded down by itself.
    // For 129x35 that is 4515 * 3 / 2 = 6772 bytes, but the planes take 4515 + 2 * 1128 = 6771,
    // which leaves the one byte mentioned above.
    const size_t frameBytes = static_cast<size_t>(w) * h * 3 / 2;
    const std::string yuv = work_.File("clip.yuv");
    WriteFile(yuv, NoiseBytes(frameBytes * 23 + 7, 5));
    ScaleOptions options;
    options.width = w;
    options.height = h;
    options.mode = 2;
    ConvertJob first;
    ConvertJob second;
    ASSERT_TRUE(BuildConvertJobs(options, &first, &second));
    // One entry per pass, kept across the worker counts. The loop starts with one worker, so the
    // run without extra threads sets the bytes that 2, 5 and automatic workers must repeat.
    std::string expected[2];
    for (const int workers : {1, 2, 5, 0}) {
      SCOPED_TRACE("workers " + std::to_string(workers));
      const ConvertJob* jobs[2] = {&first, &second};
      // The second path does not exist yet in the first round: pass 0 writes it from its own
      // result before pass 1 opens it.
      const std::string paths[2] = {yuv, work_.File("bgra")};
      for (int pass = 0; pass < 2; ++pass) {
        const std::string outPath = work_.File("out" + std::to_string(pass));
        std::FILE* in = std::fopen(paths[pass].c_str(), "rb");
        std::FILE* out = std::fopen(outPath.c_str(), "wb");
        ASSERT_TRUE(in != nullptr && out != nullptr);
        testing::internal::CaptureStdout();
        EXPECT_TRUE(ConvertFrames(*jobs[pass], in, out, workers));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), FrameLines(23));
        // Both files are closed before the result is read back, since part of the output may still
        // be in the stream's buffer.
        std::fclose(in);
        std::fclose(out);
        const std::string converted = ReadFile(outPath);
        if (pass == 0) WriteFile(paths[1], converted);
        if (expected[pass].empty()) expected[pass] = converted;
        EXPECT_TRUE(converted == expected[pass]) << "pass " << pass;
      }
    }
    const size_t pixels = static_cast<size_t>(w) * h;
    // Written frames hold the planes only, without the spare byte that input frames carry. For
    // 129x35 this is 23 * 6771 = 155733 bytes.
    EXPECT_EQ(expected[1].size(), 23 * (pixels + 2 * (pixels / 4)));
    // The reference lays odd sizes' chroma out differently from the harness's files.
    if (w % 2 == 0 && h % 2 == 0) {
      EXPECT_TRUE(expected[0] == reference::YuvToBgra(ReadFile(yuv), w, h));
      // The input is the converter's own BGRA, which the line above has just compared with the
      // reference, so a mismatch here points to the second pass.
      EXPECT_TRUE(expected[1] == reference::BgraToYuv(expected[0], w, h));
    }
  }
}

TEST_F(ScaleMode, SecondPassConvertsAsManyFramesAsTheModeReads) {
  struct Case {
    int mode;
    int inputFrames;
    int secondPassFrames;
  };
  // Mode 1 reads the BGRA file as 4:2:0 frames: floor(8N/3) of them.
  const std::vector<Case> cases = {{1, 5, 13}, {1, 3, 8}, {2, 5, 5}, {3, 4, 4}, {4, 4, 4}};
  const int w = 32;
  const int h = 18;
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode));
    // The name depends on the mode alone, so the second mode 1 case reuses the first one's files
    // with fewer frames. Its size check thus also shows that an older, longer output is replaced,
    // not overwritten in part.
    const std::string clip = work_.File("clip" + std::to_string(c.mode) + ".yuv");
    WriteNumberedClip(clip, w, h, c.inputFrames);
    const std::string out = Run({"-i", clip, "-w", std::to_string(w), "-h", std::to_string(h),
                                 "-mode", std::to_string(c.mode)});
    EXPECT_EQ(out, FrameLines(c.inputFrames) + FrameLines(c.secondPassFrames));
    EXPECT_EQ(ReadFile(clip + ".convert.rgb").size(),
              static_cast<size_t>(c.inputFrames) * w * h * 4);
  }
}

TEST_F(ScaleMode, JobsFollowTheModeTableAndHalvesTruncate) {
  ScaleOptions options;
  options.width = 1281;
  options.height = 721;
  struct Case {
    int mode;
    ConvertJob second;
  };
  // The values follow the field order of ConvertJob: source size, destination size, the two
  // formats, halfSource. Halving 1281x721 gives 640x360. Modes 3 and 4 differ in halfSource alone,
  // which decides between cropping and scaling.
  const std::vector<Case> cases = {
      {1, {1281, 721, 1281, 721, 0, 30, false}},
      {2, {1281, 721, 1281, 721, 30, 0, false}},
      {3, {1281, 721, 640, 360, 30, 30, true}},
      {4, {1281, 721, 640, 360, 30, 30, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode));
    options.mode = c.mode;
    ConvertJob first;
    ConvertJob second;
    ASSERT_TRUE(BuildConvertJobs(options, &first, &second));
    // The first pass does not depend on the mode, so the same expectations serve all four cases.
    EXPECT_EQ(first.srcWidth, 1281);
    EXPECT_EQ(first.dstHeight, 721);
    EXPECT_EQ(first.srcFormat, 0);
    EXPECT_EQ(first.dstFormat, 30);
    EXPECT_FALSE(first.halfSource);
    EXPECT_EQ(second.srcWidth, c.second.srcWidth);
    EXPECT_EQ(second.srcHeight, c.second.srcHeight);
    EXPECT_EQ(second.dstWidth, c.second.dstWidth);
    EXPECT_EQ(second.dstHeight, c.second.dstHeight);
    EXPECT_EQ(second.srcFormat, c.second.srcFormat);
    EXPECT_EQ(second.dstFormat, c.second.dstFormat);
    EXPECT_EQ(second.halfSource, c.second.halfSource);
  }
  // 0 and 5 are the nearest values outside the range; 0 is also what the options hold when no mode
  // was given.
  for (const int mode : {0, 5, -1}) {
    options.mode = mode;
    ConvertJob first;
    ConvertJob second;
    EXPECT_FALSE(BuildConvertJobs(options, &first, &second)) << mode;
  }
}

TEST_F(ScaleMode, ModeThreeCropsTheTopLeftQuarterAndModeFourScalesTheWholeFrame) {
  ASSERT_TRUE(LoadMachineFfmpeg());

  const int w = 1281;
  const int h = 721;
  // Two frames, so that a wrong step from one frame to the next shows in the second. The odd sides
  // make the halves inexact: a column and a row lie beyond twice 640x360.
  const std::string source = NoiseBytes(static_cast<size_t>(w) * h * 4 * 2, 7);
  const std::string sourcePath = work_.File("source.rgb");
  WriteFile(sourcePath, source);
  ScaleOptions options;
  options.width = w;
  options.height = h;
  for (const int mode : {3, 4}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    options.mode = mode;
    ConvertJob first;
    ConvertJob second;
    ASSERT_TRUE(BuildConvertJobs(options, &first, &second));
    const std::string outPath = work_.File("out" + std::to_string(mode));
    std::FILE* in = std::fopen(sourcePath.c_str(), "rb");
    std::FILE* out = std::fopen(outPath.c_str(), "wb");
    ASSERT_TRUE(in != nullptr && out != nullptr);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(ConvertFrames(second, in, out));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), FrameLines(2));
    std::fclose(in);
    std::fclose(out);

    const std::string converted = ReadFile(outPath);
    ASSERT_EQ(converted.size(), 2u * 640 * 360 * 4);
    std::string expected;
    if (mode == 3) {
      // Same size, same format: the quarter comes through unchanged.
      for (int frame = 0; frame < 2; ++frame) {
        for (int row = 0; row < 360; ++row) {
          // Rows are a full source width apart, 1281 * 4 = 5124 bytes, though only the first 2560
          // are taken. Frame 1 starts at 721 * 5124 = 3694404: the reader must skip whole frames,
          // not quarters.
          const size_t at = (static_cast<size_t>(frame) * h + row) * w * 4;
          expected += source.substr(at, 640 * 4);
        }
      }
    } else {
      expected = reference::ScaleBgra(source, w, h, 640, 360);
    }
    EXPECT_TRUE(converted == expected);
  }
}

TEST_F(ScaleMode, ConversionSpeaksTheLoadedLibrarysPixelFormatNumbers) {
  // Paths, not bare names: the sanitizers' own dlopen hides the test's run path.
  const std::string bin = testing_support::BinaryFolder();
  const convert::Release fake = {bin + "libzrfake_avutil.so", bin + "libzrfake_avcodec.so",
                                 bin + "libzrfake_avformat.so", bin + "libzrfake_swscale.so"};
  testing::internal::CaptureStdout();
  // The list holds the fake release alone, so the load cannot fall back on a real FFmpeg, whose
  // numbers would differ from the table below.
  ASSERT_TRUE(convert::InitModules(work_.path() + "/", {fake}));
  testing::internal::GetCapturedStdout();
  // Opened by the same path to reach the variables in which the fake notes its calls. This works
  // because loading a library again yields the copy already in the process, the one the converter
  // calls.
  platform::LibraryHandle swscale = platform::LoadSharedLibrary(fake[convert::kSwscale], nullptr);
  ASSERT_NE(swscale, nullptr);
  // Reads the variable anew at each use, so the values are those of the latest conversion.
  auto recorded = [&](const char* name) {
    return *static_cast<int*>(platform::FindLibrarySymbol(swscale, name));
  };

  struct Case {
    ConvertJob job;
    int srcFormat, dstFormat, scaleWidth, sliceHeight;
  };
  // The fake numbers yuv420p 100 and bgra 101.
  const std::vector<Case> cases = {
      {{8, 6, 8, 6, 0, 30, false}, 100, 101, 8, 6},
      {{8, 6, 8, 6, 30, 0, false}, 101, 100, 8, 6},
      {{8, 6, 4, 3, 30, 30, true}, 101, 101, 4, 3},
  };
  for (const Case& c : cases) {
    const std::string inPath = work_.File("in");
    // 576 bytes hold three BGRA frames or eight 4:2:0 frames of 72 bytes, so the scaler is called
    // in each case.
    WriteFile(inPath, std::string(8 * 6 * 4 * 3, '\x01'));
    const std::string outPath = work_.File("out");
    std::FILE* in = std::fopen(inPath.c_str(), "rb");
    std::FILE* out = std::fopen(outPath.c_str(), "wb");
    testing::internal::CaptureStdout();
    EXPECT_TRUE(ConvertFrames(c.job, in, out));
    testing::internal::GetCapturedStdout();
    std::fclose(in);
    std::fclose(out);
    EXPECT_EQ(recorded("zrfake_srcFormat"), c.srcFormat);
    EXPECT_EQ(recorded("zrfake_dstFormat"), c.dstFormat);
    EXPECT_EQ(recorded("zrfake_srcW"), c.scaleWidth);
    EXPECT_EQ(recorded("zrfake_sliceH"), c.sliceHeight);
    EXPECT_EQ(recorded("zrfake_flags"), convert::kSwsBicubic);
    EXPECT_EQ(recorded("zrfake_contexts"), 0);  // every scaler freed
  }
}

TEST_F(ScaleMode, FormatOtherThanYuvAndBgraIsReportedForEveryFrame) {
  ASSERT_TRUE(LoadMachineFfmpeg());

  // Format 2 is packed RGB, 3 bytes a pixel: the frame is read and converted from an untouched
  // source image, and counted; a destination in it is not written.
  constexpr int kRgb24 = 2;
  const std::string frame0 = "Finish process frame     0\n";
  const std::string frame1 = "Finish process frame     1\n";
  const std::string input = "Not Support Input Pixel Format.\n";
  const std::string output = "Not Support Output Pixel Format.\n";
  struct Case {
    ConvertJob job;
    size_t frameBytes;
    bool withOutput;
    std::string out;
    size_t written;
  };
  // The order of the lines is part of the check: an input message comes before its frame's line,
  // since it arises on reading, and an output message after it, since it arises on writing.
  // Without an output file nothing is written, so the last case has no message. The first case
  // still writes 2 * 192 = 384 bytes.
  const std::vector<Case> cases = {
      {{8, 6, 8, 6, kRgb24, 30, false},
       8 * 6 * 3,
       true,
       input + frame0 + input + frame1,
       2 * 8 * 6 * 4},
      {{8, 6, 8, 6, 30, kRgb24, false}, 8 * 6 * 4, true, frame0 + output + frame1 + output, 0},
      {{8, 6, 8, 6, 30, kRgb24, false}, 8 * 6 * 4, false, frame0 + frame1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    const std::string inPath = work_.File("in");
    // Two whole frames and a partial third, which is neither converted nor reported.
    WriteFile(inPath, NoiseBytes(2 * c.frameBytes + 5, 11));
    const std::string outPath = work_.File("out");
    std::FILE* in = std::fopen(inPath.c_str(), "rb");
    std::FILE* out = c.withOutput ? std::fopen(outPath.c_str(), "wb") : nullptr;
    // A null output is accepted only where the case asks for none; otherwise a failed open would
    // pass for that case.
    ASSERT_TRUE(in != nullptr && (out != nullptr || !c.withOutput));
    testing::internal::CaptureStdout();
    EXPECT_TRUE(ConvertFrames(c.job, in, out));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
    std::fclose(in);
    if (out != nullptr) {
      std::fclose(out);
      EXPECT_EQ(ReadFile(outPath).size(), c.written);
    }
  }
}

TEST_F(ScaleMode, OptionsAreWholeWordsWithTheNextArgumentAsValue) {
  const std::string clip = work_.File("c.yuv");
  WriteNumberedClip(clip, 32, 16, 2);
  const std::string base = FrameLines(2) + FrameLines(2);
  struct Case {
    std::vector<std::string> options;
    std::string out;
    size_t outputBytes;  // 0: no output file
  };
  // The first case shows that -width is not taken for -w, the second that a later -w replaces an
  // earlier one. The third skips the stray x and the unknown -W, and reads " 32px" as 32 and "+16"
  // as 16. In the last, -w takes "-h" as its value, which reads as 0, so the width is refused.
  const std::vector<Case> cases = {
      {{"-mode", "2", "-i", clip, "-w", "32", "-h", "16", "-width", "640"}, base, 2 * 32 * 16 * 4},
      {{"-w", "640", "-mode", "2", "-i", clip, "-w", "32", "-h", "16"}, base, 2 * 32 * 16 * 4},
      {{"-mode", "2", "x", "-i", clip, "-W", "8", "-w", " 32px", "-h", "+16"},
       base,
       2 * 32 * 16 * 4},
      {{"-mode", "2", "-i", clip, "-w", "-h", "480"},
       "Missing or invalid width: -w must be a positive number (got 0).\n",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.options));
    // Removes the previous case's output; otherwise the check that a refused run leaves no file
    // would find the old one.
    std::remove((clip + ".convert.rgb").c_str());
    EXPECT_EQ(Run(c.options), c.out);
    if (c.outputBytes == 0) {
      EXPECT_FALSE(FileExists(clip + ".convert.rgb"));
    } else {
      EXPECT_EQ(ReadFile(clip + ".convert.rgb").size(), c.outputBytes);
    }
  }
}

TEST_F(ScaleMode, ModeOutsideOneToFourTouchesNoFile) {
  const std::string clip = work_.File("c.yuv");
  WriteNumberedClip(clip, 16, 16, 1);
  // -mode is matched with its case and its dash, so the variants leave the mode unset, and "two"
  // gives no valid mode either. The case with a missing input file shows that the mode is judged
  // before the input is opened. A trailing -mode gets this message too, not the one about an
  // option without a value.
  const std::vector<std::vector<std::string>> cases = {
      {"-i", clip, "-w", "16", "-h", "16"},
      {"-mode", "5", "-i", clip, "-w", "16", "-h", "16"},
      {"-mode", "0", "-i", clip, "-w", "16", "-h", "16"},
      {"-mode", "-1", "-i", clip, "-w", "16", "-h", "16"},
      {"-Mode", "2", "-i", clip, "-w", "16", "-h", "16"},
      {"mode", "2", "-i", clip, "-w", "16", "-h", "16"},
      {"-mode", "two", "-i", work_.File("missing.yuv")},
      {"-i", clip, "-mode"},
  };
  for (const std::vector<std::string>& options : cases) {
    SCOPED_TRACE(testing::PrintToString(options));
    EXPECT_EQ(Run(options), "Not Support Mode.\n");
    EXPECT_FALSE(FileExists(clip + ".convert.rgb"));
  }
}

TEST_F(ScaleMode, LoaderFailureEndsTheRunAfterTheModeCheck) {
  // The guard file goes into the folder that TMPDIR names for this test, which makes the library
  // load fail.
  ASSERT_TRUE(scale_testing::PutGuardFile(tmp_.path()));
  const std::string clip = work_.File("c.yuv");
  WriteNumberedClip(clip, 16, 16, 1);
  EXPECT_EQ(Run({"-mode", "1", "-i", clip, "-w", "16", "-h", "16"}), "nvcuda.dll error.\n");
  // Both messages appear, so a failed load does not skip the mode check; the run ends after it.
  // The loader's line is printed again in this second run, so the earlier failure is not forgotten
  // silently.
  EXPECT_EQ(Run({"-mode", "5", "-i", clip, "-w", "16", "-h", "16"}),
            "nvcuda.dll error.\nNot Support Mode.\n");
  EXPECT_FALSE(FileExists(clip + ".convert.rgb"));
}

TEST_F(ScaleMode, UnusableInputGivesOneMessageAndConvertsNothing) {
  const std::string clip = work_.File("c.yuv");
  WriteNumberedClip(clip, 16, 16, 1);
  const std::string blocked = work_.File("blocked.yuv");
  WriteNumberedClip(blocked, 16, 16, 1);
  // A folder where the output file should go cannot be opened as a file.
  ASSERT_EQ(mkdir((blocked + ".convert.rgb").c_str(), 0700), 0);
  const std::string missing = work_.File("missing.yuv");
  struct Case {
    std::vector<std::string> options;
    std::string out;
  };
  // Each case has exactly one message, even where more than one value is unusable. A trailing -h
  // is reported as having no value, unlike an absent one, which counts as 0. 100000x100000 is
  // 10^10 pixels, beyond a 32-bit count. Modes 3 and 4 refuse a side of 1 because 1 / 2 truncates
  // to 0.
  const std::vector<Case> cases = {
      {{"-mode", "1", "-i", missing, "-w", "16", "-h", "16"},
       "Cannot open input file " + missing + ".\n"},
      {{"-mode", "1", "-i", blocked, "-w", "16", "-h", "16"},
       "Output file " + blocked +
           ".convert.rgb exists and is a directory, not a regular file; nothing was converted.\n"},
      {{"-mode", "1", "-i", clip, "-w", "16", "-h"}, "Option -h has no value.\n"},
      {{"-mode", "1", "-w", "16", "-h", "16", "-i"}, "Option -i has no value.\n"},
      {{"-mode", "1", "-i", clip, "-h", "16"},
       "Missing or invalid width: -w must be a positive number (got 0).\n"},
      {{"-mode", "1", "-i", clip, "-w", "0", "-h", "16"},
       "Missing or invalid width: -w must be a positive number (got 0).\n"},
      {{"-mode", "1", "-i", clip, "-w", "16", "-h", "-16"},
       "Missing or invalid height: -h must be a positive number (got -16).\n"},
      {{"-mode", "1", "-i", clip, "-w", "16"},
       "Missing or invalid height: -h must be a positive number (got 0).\n"},
      {{"-mode", "1", "-i", clip, "-w", "100000", "-h", "100000"},
       "Frame size 100000x100000 is too large.\n"},
      {{"-mode", "3", "-i", clip, "-w", "1", "-h", "16"},
       "Frame size 1x16 is too small for mode 3, which halves it.\n"},
      {{"-mode", "4", "-i", clip, "-w", "16", "-h", "1"},
       "Frame size 16x1 is too small for mode 4, which halves it.\n"},
      {{"-mode", "2", "-w", "16", "-h", "16"}, "No input file given: -i is missing.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.options));
    EXPECT_EQ(Run(c.options), c.out);
    EXPECT_FALSE(FileExists(clip + ".convert.rgb"));
    EXPECT_FALSE(FileExists(missing + ".convert.rgb"));
    // The output name is the input name plus this suffix, so a run without -i could only leave a
    // file of this bare name in the current folder.
    EXPECT_FALSE(FileExists(".convert.rgb"));
  }
  struct stat info {};
  // The folder that blocked the output must still be there, neither removed nor replaced by a
  // file.
  ASSERT_EQ(stat((blocked + ".convert.rgb").c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
}

TEST_F(ScaleMode, OddSizeRunsEveryModeWithTruncatedPlanes) {
  // 4:2:0 frames of odd size keep (w*h)/4-byte chroma planes; every mode still runs whole.
  const int w = 33;
  const int h = 19;
  const std::string clip = work_.File("odd.yuv");
  // 33 * 19 = 627 pixels give 1881 / 2 = 940 bytes a frame, while the planes take 627 + 2 * 156 =
  // 939. The reader has to step by 940, or each later frame would start a byte too early.
  const size_t frameBytes = static_cast<size_t>(w) * h * 3 / 2;
  WriteFile(clip, NoiseBytes(frameBytes * 3, 3));
  for (const int mode : {1, 2, 3, 4}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    const std::string out =
        Run({"-mode", std::to_string(mode), "-i", clip, "-w", "33", "-h", "19"});
    // Mode 1 reads the BGRA file as 4:2:0: 3 * 627 * 4 = 7524 bytes hold 8 frames of 940, with 4
    // bytes left over. The other modes read it as the three BGRA frames it is.
    const int second = mode == 1 ? static_cast<int>(3 * w * h * 4 / frameBytes) : 3;
    EXPECT_EQ(out, FrameLines(3) + FrameLines(second));
    EXPECT_EQ(ReadFile(clip + ".convert.rgb").size(), 3u * w * h * 4);
  }
}

}  // namespace
