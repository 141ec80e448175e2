#include "quality/frame_crops.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "config/test_case.h"
#include "encode/clip.h"
#include "encoder/frame_format.h"
#include "tests/test_support.h"

using namespace quality;

namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

TEST(CropGrid, StepsOfTheCropSizeWithTheLastAtTheEdge) {
  EXPECT_EQ(CropGrid(352), (std::vector<int32_t>{0, 64, 128, 192, 256, 288}));
  EXPECT_EQ(CropGrid(128), (std::vector<int32_t>{0, 64}));
  EXPECT_EQ(CropGrid(40), (std::vector<int32_t>{0}));  // smaller than a crop: one, the picture
  EXPECT_TRUE(CropGrid(1).empty());
}

FrameQuality Frame(double psnrY) {
  FrameQuality frame = {};
  frame.psnr[0] = psnrY;
  return frame;
}

TEST(CropFrames, TheTwoWorstAndTheFirstMiddleAndLast) {
  std::vector<FrameQuality> frames;
  for (const double psnr : {40.0, 38.0, double{NAN}, 30.0, 41.0, 35.0, 42.0, 39.0}) {
    frames.push_back(Frame(psnr));
  }
  EXPECT_EQ(CropFrames(frames), (std::vector<int32_t>{0, 3, 4, 5, 7}));
  EXPECT_EQ(CropFrames({Frame(1)}), (std::vector<int32_t>{0}));
  EXPECT_TRUE(CropFrames({}).empty());
}

// Decodes a PNG of the crops with libpng and returns its RGB bytes, or "" when it is none.
std::string Pixels(const std::string& png, int& width, int& height) {
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return "";
  image.format = PNG_FORMAT_RGB;
  std::string rgb(PNG_IMAGE_SIZE(image), '\0');
  if (!png_image_finish_read(&image, nullptr, &rgb[0], 0, nullptr)) return "";
  width = static_cast<int>(image.width);
  height = static_cast<int>(image.height);
  return rgb;
}

// A clip of the format: frames of grey 128 (scaled to the depth), raw or Y4M.
struct TestClip {
  const FrameFormat* format;
  bool y4m;
  int32_t width, height;
  FrameGeometry geometry;
  std::vector<std::string> frames;  // each frameBytes long

  TestClip(const char* name, bool asY4m, int32_t w, int32_t h, int count)
      : format(FindFrameFormat(name)), y4m(asY4m), width(w), height(h) {
    geometry = FrameLayout(*format, w, h);
    frames.assign(static_cast<size_t>(count), std::string(geometry.frameBytes, '\0'));
    for (std::string& frame : frames) {
      for (int plane = 0; plane < 3; ++plane) {
        for (int32_t y = 0; y < geometry.planes[plane].height; ++y) {
          for (int32_t x = 0; x < geometry.planes[plane].width; ++x) Set(frame, plane, x, y, 128);
        }
      }
    }
  }

  // Sets a sample to value8 at the 8-bit scale (times 2^(depth - 8)).
  void Set(std::string& frame, int plane, int32_t x, int32_t y, int value8) const {
    const PlaneGeometry& p = geometry.planes[plane];
    const int value = value8 << (format->bitDepth - 8);
    const size_t at = p.offset + static_cast<size_t>(p.stride) * y +
                      static_cast<size_t>(x) * format->bytesPerSample;
    frame[at] = static_cast<char>(value & 0xff);
    if (format->bytesPerSample == 2) frame[at + 1] = static_cast<char>(value >> 8);
  }

  // Writes the clip to path (a Y4M stream header and frame headers for a Y4M one) and describes
  // it as the measurement does.
  encode::Clip Write(const std::string& path) const {
    std::string text;
    if (y4m) {
      static const std::map<std::string, std::string> kColourSpace = {
          {"yuv420p", "420jpeg"},    {"yuv422p", "422"},        {"yuv444p", "444"},
          {"yuv420p10le", "420p10"}, {"yuv422p10le", "422p10"}, {"yuv444p10le", "444p10"},
          {"yuv420p12le", "420p12"}};
      text = "YUV4MPEG2 W" + std::to_string(width) + " H" + std::to_string(height) + " F25:1 Ip C" +
             kColourSpace.at(format->name) + "\n";
    }
    for (const std::string& frame : frames) text += (y4m ? "FRAME\n" : "") + frame;
    WriteFile(path, text);
    config::TestCase testCase;
    testCase.inputFile = path;
    if (!y4m) {
      testCase.width = width;
      testCase.height = height;
      testCase.fps = 25;
      testCase.pixfmt = format->name;
    }
    encode::Clip clip;
    std::string why;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    EXPECT_TRUE(file != nullptr && encode::DescribeClip(file, testCase, clip, &why)) << why;
    if (file != nullptr) std::fclose(file);
    return clip;
  }

  // The decode: the frames with no headers.
  std::string Raw() const {
    std::string text;
    for (const std::string& frame : frames) text += frame;
    return text;
  }
};

// Every format, raw and Y4M: a grey 192x128 source of three frames; the decode equals it but for
// a dark square in frame 1 at (136, 70), inside the grid region at (128, 64), and a faint one in
// frame 2 at (0, 0). The source has one chroma sample of frame 1 made red at (68, 35) (at the
// chroma grid): the crop shows it over the luma samples it covers, and only there.
TEST(TakeCrops, KeepsTheRegionsWithTheLargestErrorInEveryFormat) {
  struct Case {
    const char* pixfmt;
    bool y4m;
  };
  for (const Case& c : std::vector<Case>{{"yuv420p", false},
                                         {"yuv420p", true},
                                         {"yuv422p", false},
                                         {"yuv444p", true},
                                         {"yuv420p10le", true},
                                         {"yuv422p10le", false},
                                         {"yuv444p10le", true},
                                         {"yuv420p12le", false}}) {
    SCOPED_TRACE(std::string(c.pixfmt) + (c.y4m ? " Y4M" : " raw"));
    const int32_t w = 192, h = 128;
    TestClip source(c.pixfmt, c.y4m, w, h, 3);
    TestClip decode = source;
    for (int y = 70; y < 90; ++y) {
      for (int x = 136; x < 160; ++x) decode.Set(decode.frames[1], 0, x, y, 16);
    }
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 4; ++x) decode.Set(decode.frames[2], 0, x, y, 120);
    }
    const FrameFormat& format = *source.format;
    const int32_t redX = 136 >> format.chromaShiftX, redY = 70 >> format.chromaShiftY;
    source.Set(source.frames[1], 2, redX, redY, 148);  // V: 20 above neutral
    TempDir dir;
    const encode::Clip clip = source.Write(dir.File("src"));
    WriteFile(dir.File("dec.yuv"), decode.Raw());
    const std::vector<FrameQuality> frames = {Frame(INFINITY), Frame(20), Frame(50)};
    std::vector<FrameCrop> crops;
    std::string why;
    ASSERT_TRUE(TakeCrops(dir.File("src"), clip, dir.File("dec.yuv"), frames, crops, &why)) << why;
    // Frames 0, 1 and 2 (worst two, first, middle, last), kCropTiles regions each.
    ASSERT_EQ(crops.size(), 3u * kCropTiles);
    const FrameCrop& worst = crops[kCropTiles];
    EXPECT_EQ(worst.frame, 1);
    EXPECT_EQ(worst.x, 128);
    EXPECT_EQ(worst.y, 64);
    EXPECT_EQ(worst.width, 64);
    // The error at the clip's depth: 112 steps of 8 bits are 112 << (B - 8) steps.
    const uint64_t step = 112u << (format.bitDepth - 8);
    EXPECT_EQ(worst.sse, 20u * 24 * step * step);
    EXPECT_EQ(crops[2 * kCropTiles].frame, 2);
    EXPECT_EQ(crops[2 * kCropTiles].x, 0);
    const uint64_t faint = 8u << (format.bitDepth - 8);
    EXPECT_EQ(crops[2 * kCropTiles].sse, 16u * faint * faint);
    int width = 0, height = 0;
    const std::string decoded = Pixels(worst.decodePng, width, height);
    ASSERT_EQ(decoded.size(), 64u * 64 * 3) << "not a PNG";
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 64);
    // An 8-bit RGB PNG whatever the clip's depth: the IHDR's bit depth and colour type.
    EXPECT_EQ(static_cast<int>(worst.decodePng[24]), 8);
    EXPECT_EQ(static_cast<int>(worst.decodePng[25]), 2);
    // Grey 128 at limited range is RGB 130 at every depth; luma 16 is black.
    EXPECT_EQ(static_cast<uint8_t>(decoded[0]), 130);
    auto at = [](int x, int y) { return (static_cast<size_t>(y - 64) * 64 + (x - 128)) * 3; };
    EXPECT_EQ(static_cast<uint8_t>(decoded[at(136, 70)]), 0);
    const std::string original = Pixels(worst.sourcePng, width, height);
    ASSERT_EQ(original.size(), 64u * 64 * 3);
    // The red chroma sample: R 130 + 1.596 x 20, G 130 - 0.813 x 20, over the luma samples it
    // covers (2 x 2 at 4:2:0, 2 x 1 at 4:2:2, 1 at 4:4:4) and nowhere else.
    const int32_t coverX = 1 << format.chromaShiftX, coverY = 1 << format.chromaShiftY;
    for (int y = 68; y < 74; ++y) {
      for (int x = 134; x < 140; ++x) {
        const bool covered = x >= 136 && x < 136 + coverX && y >= 70 && y < 70 + coverY;
        EXPECT_EQ(static_cast<int>(static_cast<uint8_t>(original[at(x, y)])), covered ? 162 : 130)
            << x << "," << y;
        EXPECT_EQ(static_cast<int>(static_cast<uint8_t>(original[at(x, y) + 1])),
                  covered ? 114 : 130)
            << x << "," << y;
      }
    }
  }
}

TEST(TakeCrops, AFileThatCannotBeReadKeepsNothingAndSaysWhy) {
  TempDir dir;
  const encode::Clip clip = TestClip("yuv420p", false, 64, 64, 1).Write(dir.File("src.yuv"));
  std::vector<FrameCrop> crops;
  std::string why;
  EXPECT_FALSE(
      TakeCrops(dir.File("src.yuv"), clip, dir.File("missing.yuv"), {Frame(1)}, crops, &why));
  EXPECT_TRUE(crops.empty());
  EXPECT_FALSE(why.empty());
  // A decode shorter than the frames measured.
  WriteFile(dir.File("short.yuv"), "");
  EXPECT_FALSE(
      TakeCrops(dir.File("src.yuv"), clip, dir.File("short.yuv"), {Frame(1)}, crops, &why));
  EXPECT_EQ(why, "cannot read frame 0 of the source or the decode");
  // A Y4M clip has no frame beyond those it holds.
  const encode::Clip y4m = TestClip("yuv420p10le", true, 64, 64, 1).Write(dir.File("src.y4m"));
  WriteFile(dir.File("dec.yuv"), TestClip("yuv420p10le", false, 64, 64, 2).Raw());
  EXPECT_FALSE(
      TakeCrops(dir.File("src.y4m"), y4m, dir.File("dec.yuv"), {Frame(1), Frame(2)}, crops, &why));
  EXPECT_EQ(why, "cannot read frame 1 of the source or the decode");
}

}  // namespace
