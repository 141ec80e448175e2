/*
 * Checks how an input file is turned into a clip description, and how frames are then read at the
 * offsets found. Most tests build a small file as a string, write it to a temporary folder and
 * pass it through DescribeClip, comparing either the resulting fields or the text of the refusal.
 * Y4M inputs cover the header's tokens, its agreement with the case, and frame markers; raw inputs
 * take everything from the case. The last test leaves DescribeClip out and reads planes directly
 * with ReadFrameAt.
 */
#include "encode/clip.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "encode/frame_source.h"
#include "tests/test_support.h"

using namespace encode;

namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

// Describes the file holding bytes as testCase's input; reason receives why not.
bool Describe(const std::string& bytes, const config::TestCase& testCase, Clip& clip,
              std::string& reason) {
  TempDir dir;
  WriteFile(dir.File("clip"), bytes);
  // Binary mode keeps line ends as they are, which the CR LF case and the byte offsets depend on.
  std::FILE* file = std::fopen(dir.File("clip").c_str(), "rb");
  const bool ok = DescribeClip(file, testCase, clip, &reason);
  // The clip holds offsets and no file handle, so it stays usable after this.
  std::fclose(file);
  return ok;
}

// Builds one Y4M frame: the marker line, then bytes samples of one letter. The samples start
// line.size() bytes into the result, 6 for the default line.
std::string Frame(size_t bytes, char fill, const std::string& line = "FRAME\n") {
  return line + std::string(bytes, fill);
}

TEST(Clip, Y4mHeaderGivesSizeRateFormatAndEveryFrameBehindItsHeader) {
  // 16 * 8 luma samples of 2 bytes are 256 bytes, and the two quarter-size chroma planes add half
  // of that: 384.
  const size_t frameBytes = 16 * 8 * 2 * 3 / 2;  // 4:2:0 10-bit
  const std::string bytes = "YUV4MPEG2 W16 H8 F30000:1001 Ip A1:1 C420p10 XYSCSS=420P10\n" +
                            Frame(frameBytes, 'a') + Frame(frameBytes, 'b', "FRAME Ixyz\n") +
                            Frame(frameBytes - 1, 'c');  // a partial frame does not count
  Clip clip;
  std::string reason;
  ASSERT_TRUE(Describe(bytes, config::TestCase(), clip, reason)) << reason;
  EXPECT_TRUE(clip.y4m);
  EXPECT_STREQ(clip.format->name, "yuv420p10le");
  EXPECT_EQ(clip.width, 16);
  EXPECT_EQ(clip.height, 8);
  EXPECT_EQ(clip.fpsNum, 30000);
  EXPECT_EQ(clip.fpsDen, 1001);
  ASSERT_EQ(clip.frames, 2);
  // Length of the stream header with its line end, which is where the first FRAME line starts.
  const size_t header = bytes.find('\n') + 1;
  EXPECT_EQ(clip.FrameOffset(0), header + 6);
  // Past the first frame's 6-byte line and samples, then the second frame's 11-byte line.
  EXPECT_EQ(clip.FrameOffset(1), header + 6 + frameBytes + 11);

  config::TestCase applied;
  ApplyClip(clip, applied);
  EXPECT_EQ(applied.width, 16);
  // The ratio rounded to the nearest whole rate: (2 * 30000 + 1001) / (2 * 1001) = 61001 / 2002,
  // which integer division makes 30.
  EXPECT_EQ(applied.fps, 30);
  EXPECT_EQ(applied.fpsNum, 30000);
  EXPECT_EQ(applied.fpsDen, 1001);
  EXPECT_EQ(applied.pixfmt, "yuv420p10le");
}

TEST(Clip, ColourSpacesMapToFormatsAndTheDefaultIs420) {
  // The empty token leaves C out of the header, so the default colour space applies.
  const struct {
    const char* token;
    const char* format;
  } cases[] = {{"", "yuv420p"},
               {" C420jpeg", "yuv420p"},
               {" C420mpeg2", "yuv420p"},
               {" C420paldv", "yuv420p"},
               {" C420", "yuv420p"},
               {" C422", "yuv422p"},
               {" C444", "yuv444p"},
               {" C422p10", "yuv422p10le"},
               {" C444p10", "yuv444p10le"},
               {" C420p12", "yuv420p12le"},
               {" C444p12", "yuv444p12le"}};
  for (const auto& c : cases) {
    Clip clip;
    std::string reason;
    // The file ends right behind its header, which is accepted as a clip of 0 frames. The rate has
    // to be in the header because the case gives none.
    ASSERT_TRUE(Describe(std::string("YUV4MPEG2 W8 H8 F25:1") + c.token + "\n", config::TestCase(),
                         clip, reason))
        << c.token << ": " << reason;
    EXPECT_STREQ(clip.format->name, c.format) << c.token;
    EXPECT_EQ(clip.frames, 0);
  }
}

TEST(Clip, RefusesWhatItCannotMeasureNamingIt) {
  // Matches a W16 H8 F25:1 header. The rows using it change one header value each, so that only
  // the check meant can refuse.
  config::TestCase given;
  given.width = 16;
  given.height = 8;
  given.fps = 25;
  // Its fps of 30 would agree with F30:1, but a non-zero fpsDen makes the ratio count instead:
  // 30000 * 1 is not 30 * 1001 = 30030.
  config::TestCase ratio;
  ratio.fps = 30;
  ratio.fpsNum = 30000;
  ratio.fpsDen = 1001;
  config::TestCase format;
  format.pixfmt = "yuv444p";
  // Each row pairs a file's bytes with a case and a part of the expected message. Byte positions
  // in the messages are counted from the file's start: the 22 characters of "YUV4MPEG2 W16 H8
  // F25:1" and the line end put frame 0 at byte 23. In the W8 row the header takes 31 bytes, the
  // marker 6 and the assumed frame 96, so frame 1 is looked for at 133.
  const struct {
    std::string header;
    config::TestCase testCase;
    const char* reason;
  } cases[] = {
      {"YUV4MPEG2 W16 H8 F25:1 Cmono\n", config::TestCase(), "Cmono (monochrome) is not read"},
      {"YUV4MPEG2 W16 H8 F25:1 C411\n", config::TestCase(), "C411 is not read"},
      {"YUV4MPEG2 W16 H8 F25:1 It\n", config::TestCase(), "interlaced video (It) is not read"},
      {"YUV4MPEG2 W16 H8 F25:1 Ib\n", config::TestCase(), "interlaced"},
      {"YUV4MPEG2 W16 H8 F25:0\n", config::TestCase(), "frame rate \"25:0\""},
      {"YUV4MPEG2 Wx H8 F25:1\n", config::TestCase(), "width \"x\""},
      {"YUV4MPEG2 H8 F25:1\n", config::TestCase(), "no picture size"},
      {"YUV4MPEG2 W16 H8\n", config::TestCase(), "no frame rate (F) and the case no fps"},
      {"YUV4MPEG2 W16 H8 F25:1", config::TestCase(), "no line end"},
      {"YUV4MPEG2 W32 H8 F25:1\n", given,
       "width 16 of the case disagrees with the Y4M header's W32"},
      {"YUV4MPEG2 W16 H4 F25:1\n", given,
       "height 8 of the case disagrees with the Y4M header's H4"},
      {"YUV4MPEG2 W16 H8 F30:1\n", given,
       "fps 25 of the case disagrees with the Y4M header's F30:1"},
      {"YUV4MPEG2 W16 H8 F30:1\n", ratio,
       "fps 30000/1001 of the case disagrees with the Y4M header's F30:1"},
      {"YUV4MPEG2 W16 H8 F25:1\n", format,
       "pixfmt yuv444p of the case disagrees with the Y4M header's yuv420p"},
      {"YUV4MPEG2 W16 H8 F25:1\nFRAMX\n" + std::string(192, 'a'), config::TestCase(),
       "Y4M frame 0 at byte 23: no FRAME marker there (found \"FRAMX\")"},
      // W8 on frames 16 wide: the second marker is looked for inside the first frame's samples,
      // where no line end comes for thousands of bytes; before, that ended the clip at 1 frame.
      {"YUV4MPEG2 W8 H8 F25:1 C420jpeg\n" + Frame(16 * 8 * 3 / 2, 'a') +
           Frame(16 * 8 * 3 / 2, 'b') + std::string(5000, 'c'),
       config::TestCase(),
       "Y4M frame 1 at byte 133: no FRAME marker there (found \"aaaaaaaaaaaaaaaa...\"), though the "
       "header's size 8x8 yuv420p gives frames of 96 bytes behind their FRAME line: W, H or C of "
       "the header is probably not the clip's"},
      {"YUV4MPEG2 W16 H8 F25:1\nFRAME " + std::string(5000, 'x'), config::TestCase(),
       "Y4M frame 0 at byte 23: its FRAME line has no line end within 4096 bytes"},
      {"YUV4MPEG2 W16 H8 F25:1 C420jpeg\r\n", config::TestCase(),
       "Y4M header \"YUV4MPEG2 W16 H8 F25:1 C420jpeg\\r\" ends in \\r (a CR LF line end): Y4M "
       "lines end in \\n alone"},
      {"YUV4MPEG2 W16 H8 F25:1 C420\x01\n", config::TestCase(),
       "colour space C420\\x01 is not read"},
  };
  for (const auto& c : cases) {
    Clip clip;
    std::string reason;
    EXPECT_FALSE(Describe(c.header, c.testCase, clip, reason)) << c.header;
    // Looked for anywhere in the message, since a row gives only the telling part of it.
    EXPECT_NE(reason.find(c.reason), std::string::npos) << c.header << ": " << reason;
  }
  // Values that agree are fine, the ratio written either way.
  Clip clip;
  // One clip serves all the calls below, as DescribeClip resets it before filling it.
  std::string reason;
  EXPECT_TRUE(Describe("YUV4MPEG2 W16 H8 F25:1\n", given, clip, reason)) << reason;
  // Rates are compared by cross-multiplying, so an unreduced ratio agrees: 30000 * 2002 and 60000
  // * 1001 are both 60060000.
  EXPECT_TRUE(Describe("YUV4MPEG2 W16 H8 F60000:2002\n", ratio, clip, reason)) << reason;
  // A file that ends inside the next frame header holds a partial frame, as one ending in its
  // samples does: the whole frames before it count.
  for (const char* end : {"FRA", "FRAME", "FRAME Ixy"}) {
    // Each ending matches "FRAME" as far as both reach, so indexing stops there without an error.
    // The 192 bytes are one whole 16x8 4:2:0 frame.
    ASSERT_TRUE(Describe("YUV4MPEG2 W16 H8 F25:1\n" + Frame(192, 'a') + std::string(end),
                         config::TestCase(), clip, reason))
        << end << ": " << reason;
    EXPECT_EQ(clip.frames, 1) << end;
  }
}

TEST(Clip, RawFilesTakeTheCasesFormatAndRefuseAnUnknownName) {
  config::TestCase testCase;
  testCase.width = 4;
  testCase.height = 2;
  testCase.fps = 25;
  testCase.pixfmt = "yuv422p10le";
  Clip clip;
  std::string reason;
  // 4:2:2 has 8 luma and 2 * 4 chroma samples here, at 2 bytes each 32 bytes a frame. The 97 bytes
  // hold three frames, and the odd byte is dropped.
  ASSERT_TRUE(Describe(std::string(4 * 2 * 2 * 2 * 3 + 1, 'x'), testCase, clip, reason));
  EXPECT_FALSE(clip.y4m);
  EXPECT_EQ(clip.frameBytes, 32u);
  EXPECT_EQ(clip.frames, 3);
  EXPECT_EQ(clip.FrameOffset(2), 64u);
  // Differs from an accepted name only in the case of its last letter, which is enough to be
  // refused.
  testCase.pixfmt = "yuv420P";
  EXPECT_FALSE(Describe("", testCase, clip, reason));
  EXPECT_EQ(reason,
            "pixfmt \"yuv420P\" is not a sample format the harness reads; the accepted ones are "
            "yuv420p, yuv422p, yuv444p, yuv420p10le, yuv422p10le, yuv444p10le, yuv420p12le, "
            "yuv422p12le, yuv444p12le");
}

TEST(FrameSource, ReadsTwoByteFramesAtTheirOffsetWithTheFormatsStrides) {
  TempDir dir;
  const FrameFormat& format = *FindFrameFormat("yuv422p10le");
  // Six bytes in front of the samples make a read that ignores the offset show up.
  std::string bytes = "HEADER";
  // One whole frame of 128 bytes, each holding its own position, so the first byte of a plane
  // tells where it was read from.
  for (int i = 0; i < 8 * 4 * 2 * 2; ++i) bytes += static_cast<char>(i);
  WriteFile(dir.File("f"), bytes);
  VideoPicture picture{};
  ASSERT_TRUE(AllocatePicture(picture, 8, 4, format));
  EXPECT_EQ(picture.fourcc, format.fourcc);
  // Strides are in bytes: 8 luma samples of 2 bytes, and half as many chroma samples a line.
  EXPECT_EQ(picture.strides[0], 16);
  EXPECT_EQ(picture.strides[1], 8);
  std::FILE* file = std::fopen(dir.File("f").c_str(), "rb");
  ASSERT_TRUE(ReadFrameAt(file, picture, 6));
  EXPECT_EQ(picture.planes[0].ptr[0], 0);
  EXPECT_EQ(picture.planes[1].ptr[0], 64);      // behind the 8 x 4 x 2 luma bytes
  EXPECT_EQ(picture.planes[2].ptr[0], 96);      // behind the 4 x 4 x 2 U bytes
  // 7 + 128 is 135, but the file has 134 bytes.
  EXPECT_FALSE(ReadFrameAt(file, picture, 7));  // one byte short
  std::fclose(file);
  ReleasePicture(picture);
}

}  // namespace
