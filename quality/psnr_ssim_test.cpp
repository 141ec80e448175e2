#include "quality/psnr_ssim.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/cpu.h"
#include "quality/psnr_ssim_kernels.h"
#include "quality/psnr_ssim_reference.h"
#include "tests/test_support.h"

// The address and thread sanitizers' allocators end the process on a failed allocation instead
// of returning none, and ignore an address-space limit: the tests of running out of memory do not
// run under them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZR_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZR_SANITIZER_ALLOCATOR 1
#endif
#endif

using namespace quality;

namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

constexpr double kInf = std::numeric_limits<double>::infinity();

uint64_t DoubleBits(double value) {
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

size_t FrameBytes(int width, int height) {
  return static_cast<size_t>(3 * static_cast<int64_t>(width) * height / 2);
}

// Kinds of picture content: each stresses other parts of the arithmetic.
enum class Content { kNoise, kNearCopy, kExtremes, kCopy };

// Fills source and decoded planes of the given length.
void FillPair(std::mt19937& random, Content content, std::vector<uint8_t>& source,
              std::vector<uint8_t>& decoded) {
  std::uniform_int_distribution<int> sample(0, 255);
  std::uniform_int_distribution<int> step(-3, 3);
  std::bernoulli_distribution coin(0.5);
  for (size_t i = 0; i < source.size(); ++i) {
    switch (content) {
      case Content::kNoise:
        source[i] = static_cast<uint8_t>(sample(random));
        decoded[i] = static_cast<uint8_t>(sample(random));
        break;
      case Content::kNearCopy: {
        // A smooth ramp with a little noise, like a decoded picture of moderate quality.
        const int base = static_cast<int>((i * 7 / 5) % 256);
        source[i] = static_cast<uint8_t>(base);
        decoded[i] = static_cast<uint8_t>(std::min(255, std::max(0, base + step(random))));
        break;
      }
      case Content::kExtremes:
        source[i] = coin(random) ? 255 : 0;
        decoded[i] = coin(random) ? 255 : 0;
        break;
      case Content::kCopy:
        source[i] = static_cast<uint8_t>(sample(random));
        decoded[i] = source[i];
        break;
    }
  }
}

struct PlaneResult {
  uint64_t sse;
  double ssim;
};

PlaneResult Measure(const quality::QualityKernels& kernels, const uint8_t* source,
                    const uint8_t* decoded, int stride, int width, int height, size_t length) {
  // The scratch area CalculateFrame would give for a luma width of stride.
  std::vector<uint8_t> scratch(8 * (static_cast<size_t>(stride) + 6));
  PlaneResult result{};
  kernels.measurePlane(source, decoded, stride, width, height, length, scratch.data(), &result.sse,
                       &result.ssim);
  return result;
}

// The mean SSIM computed straight from the samples, window by window, with no block rows, in the
// order the windows are added up (rows from the top, groups of four from the left, each group in
// single precision, the total in double); counts the windows into *windows.
double NaiveSsim(const uint8_t* source, const uint8_t* decoded, int stride, int width, int height,
                 int64_t* windows) {
  const int w4 = width / 4;
  const int h4 = height / 4;
  double total = 0.0;
  *windows = 0;
  for (int wy = 0; wy + 1 < h4; ++wy) {
    for (int group = 0; group + 1 < w4; group += 4) {
      float sum = 0.0f;
      for (int wx = group; wx < group + 4 && wx + 1 < w4; ++wx) {
        int32_t s1 = 0, s2 = 0, ss = 0, s12 = 0;
        for (int y = 4 * wy; y < 4 * wy + 8; ++y) {
          for (int x = 4 * wx; x < 4 * wx + 8; ++x) {
            const int32_t a = source[y * stride + x];
            const int32_t b = decoded[y * stride + x];
            s1 += a;
            s2 += b;
            ss += a * a + b * b;
            s12 += a * b;
          }
        }
        const int32_t vars = 64 * ss - s1 * s1 - s2 * s2;
        const int32_t covar = 64 * s12 - s1 * s2;
        const double numerator =
            static_cast<double>(2 * s1 * s2 + 416) * static_cast<double>(2 * covar + 235963);
        const double denominator =
            static_cast<double>(s1 * s1 + s2 * s2 + 416) * static_cast<double>(vars + 235963);
        sum += static_cast<float>(numerator / denominator);
        ++*windows;
      }
      total += sum;
    }
  }
  return total / static_cast<double>(*windows);
}

uint64_t NaiveSse(const uint8_t* source, const uint8_t* decoded, size_t length) {
  uint64_t sse = 0;
  for (size_t i = 0; i < length; ++i) {
    const int d = source[i] - decoded[i];
    sse += static_cast<uint64_t>(d * d);
  }
  return sse;
}

// The places of the three planes in a frame of width x height, as the frame layout gives them.
struct PlaneLayout {
  size_t offset;
  size_t length;  // bytes that count for PSNR
  int stride;
  int width;  // SSIM width, a multiple of 8
  int height;
};

std::vector<PlaneLayout> FrameLayout(int w, int h) {
  const size_t luma = static_cast<size_t>(w) * h;
  return {{0, luma, w, w & ~7, h},
          {luma, luma / 4, w / 2, (w / 2) & ~7, h / 2},
          {luma + luma / 4, luma / 4, w / 2, (w / 2) & ~7, h / 2}};
}

std::string CapturedCalculate(PsnrSsim& record, int width, int height, const std::string& source,
                              const std::string& decoded) {
  testing::internal::CaptureStdout();
  record.Calculate(width, height, source, decoded);
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

void ExpectAllZero(const PsnrSsim& record) {
  for (int plane = 0; plane < 3; ++plane) {
    EXPECT_EQ(record.GetPsnr()[plane], 0.0) << plane;
    EXPECT_EQ(record.GetSsim()[plane], 0.0) << plane;
  }
  EXPECT_EQ(record.GetGlobalPsnr(), 0.0);
  EXPECT_EQ(record.GetGlobalSsim(), 0.0);
}

std::string RandomFrames(std::mt19937& random, int width, int height, int frames) {
  std::string bytes(FrameBytes(width, height) * frames, '\0');
  std::uniform_int_distribution<int> sample(0, 255);
  for (char& c : bytes) c = static_cast<char>(sample(random));
  return bytes;
}

TEST(SimdKernels, GiveTheReferenceBitsOnPlanesOfManySizes) {
  struct Size {
    int stride, width, height;
  };
  // Widths around the 8-, 16- and 32-sample steps of the SIMD loops, the smallest planes with a
  // window, planes with none, and strides wider than the SSIM area as chroma planes have.
  std::vector<Size> sizes = {
      {8, 8, 8},      {9, 8, 8},       {15, 8, 9},     {16, 16, 8},    {17, 16, 11},
      {23, 16, 12},   {24, 24, 13},    {31, 24, 15},   {32, 32, 16},   {33, 32, 17},
      {40, 40, 18},   {63, 56, 19},    {64, 64, 20},   {65, 64, 21},   {72, 72, 22},
      {96, 96, 23},   {100, 96, 24},   {127, 120, 25}, {128, 128, 26}, {129, 128, 27},
      {136, 136, 31}, {200, 200, 33},  {257, 256, 34}, {352, 352, 36}, {360, 360, 8},
      {960, 960, 12}, {1921, 1920, 9}, {7, 0, 8},      {8, 8, 7},      {8, 8, 4},
      {4, 0, 4},      {1, 0, 1},       {12, 8, 16},    {16, 16, 2}};
  std::mt19937 random(1234);
  const std::vector<const quality::QualityKernels*> all = quality::AvailableKernels();
  ASSERT_GE(all.size(), 1u);
  std::printf("kernels:");
  for (const auto* kernels : all) std::printf(" %s", kernels->name);
  std::printf("\n");
  for (const Size& size : sizes) {
    for (Content content :
         {Content::kNoise, Content::kNearCopy, Content::kExtremes, Content::kCopy}) {
      // The plane's bytes go on for a few rows and odd bytes below the SSIM area.
      const size_t length = static_cast<size_t>(size.stride) * size.height + 5;
      std::vector<uint8_t> source(length), decoded(length);
      FillPair(random, content, source, decoded);
      const PlaneResult reference =
          Measure(quality::ReferenceKernels(), source.data(), decoded.data(), size.stride,
                  size.width, size.height, length);
      EXPECT_EQ(reference.sse, NaiveSse(source.data(), decoded.data(), length));
      for (const auto* kernels : all) {
        const PlaneResult fast = Measure(*kernels, source.data(), decoded.data(), size.stride,
                                         size.width, size.height, length);
        EXPECT_EQ(fast.sse, reference.sse) << kernels->name << " " << size.stride << "x"
                                           << size.height << " content " << int(content);
        EXPECT_EQ(DoubleBits(fast.ssim), DoubleBits(reference.ssim))
            << kernels->name << " " << size.stride << "x" << size.height << " content "
            << int(content) << ": " << fast.ssim << " vs " << reference.ssim;
      }
    }
  }
}

TEST(SimdKernels, GiveTheReferenceBitsOnWholeFramesOfRandomSizes) {
  // Whole frames, planes carved as CalculateFrame carves them (odd sizes included), with the
  // scratch area CalculateFrame gives; sizes from 1 x 1 up, plus a few wide ones.
  std::mt19937 random(4321);
  std::uniform_int_distribution<int> small(1, 90);
  std::vector<std::pair<int, int>> sizes = {{1, 1},   {2, 2},     {3, 5},     {16, 16},
                                            {17, 17}, {1920, 12}, {1366, 17}, {4097, 9}};
  for (int i = 0; i < 300; ++i) sizes.emplace_back(small(random), small(random));
  const std::vector<const quality::QualityKernels*> all = quality::AvailableKernels();
  for (const auto& [w, h] : sizes) {
    const size_t bytes = FrameBytes(w, h);
    std::vector<uint8_t> source(bytes), decoded(bytes);
    FillPair(random, static_cast<Content>(random() % 4), source, decoded);
    std::vector<uint8_t> scratch(8 * (static_cast<size_t>(w) + 6));
    for (const PlaneLayout& p : FrameLayout(w, h)) {
      PlaneResult reference{};
      quality::ReferenceKernels().measurePlane(source.data() + p.offset, decoded.data() + p.offset,
                                               p.stride, p.width, p.height, p.length,
                                               scratch.data(), &reference.sse, &reference.ssim);
      for (const auto* kernels : all) {
        PlaneResult fast{};
        kernels->measurePlane(source.data() + p.offset, decoded.data() + p.offset, p.stride,
                              p.width, p.height, p.length, scratch.data(), &fast.sse, &fast.ssim);
        ASSERT_EQ(fast.sse, reference.sse) << kernels->name << " " << w << "x" << h;
        ASSERT_EQ(DoubleBits(fast.ssim), DoubleBits(reference.ssim))
            << kernels->name << " " << w << "x" << h;
      }
    }
  }
}

TEST(SimdKernels, KeepExactSumsWhereThirtyTwoBitLanesWouldOverflow) {
  // Every sample pair differs by 255, the most a 32-bit lane can be given per sample.
  struct LaneCase {
    int width;
    int height;
    size_t tail;  // bytes after the block rows, summed by the plain SSE loop alone
    const char* why;
  };
  const LaneCase cases[] = {
      // The plain SSE loop gives a lane 4 * 255^2 per step: a run of 620,000 bytes is more than
      // 16,512 SSE2 or AVX2 steps, more than a lane holds unless it is flushed.
      {40000, 8, 300000, "plain SSE loop"},
      // A block row gives each lane one block, 16 * 255^2, per step: a row of 160,000 samples is
      // 10,000 steps of four blocks (SSE2) or 5,000 of eight (AVX2), both more than the 4,128 a
      // lane holds unless it is flushed.
      {160000, 8, 0, "block rows"},
  };
  for (const LaneCase& c : cases) {
    const size_t length = static_cast<size_t>(c.width) * c.height + c.tail;
    std::vector<uint8_t> source(length, 255), decoded(length, 0);
    for (const auto* kernels : quality::AvailableKernels()) {
      EXPECT_EQ(kernels->planeSse(source.data(), decoded.data(), length), length * 65025u)
          << kernels->name << " " << c.why;
      const PlaneResult result =
          Measure(*kernels, source.data(), decoded.data(), c.width, c.width, c.height, length);
      EXPECT_EQ(result.sse, length * 65025u) << kernels->name << " " << c.why;
      EXPECT_EQ(DoubleBits(result.ssim),
                DoubleBits(PlaneSsim(source.data(), c.width, decoded.data(), c.width, c.width,
                                     c.height, std::vector<uint8_t>(8 * (c.width + 6)).data())))
          << kernels->name << " " << c.why;
    }
  }
}

TEST(SimdKernels, SumSquaredErrorsOfEveryLengthAndAlignment) {
  std::mt19937 random(99);
  std::vector<uint8_t> source(5000), decoded(5000);
  FillPair(random, Content::kNoise, source, decoded);
  for (const auto* kernels : quality::AvailableKernels()) {
    for (size_t start = 0; start < 3; ++start) {
      for (size_t length = 0; length < 300; ++length) {
        ASSERT_EQ(kernels->planeSse(source.data() + start, decoded.data() + start, length),
                  NaiveSse(source.data() + start, decoded.data() + start, length))
            << kernels->name << " start " << start << " length " << length;
      }
    }
  }
}

TEST(PsnrSsimFrame, MatchesWindowByWindowComputationOnOddAndEvenSizes) {
  // Odd sizes take the chroma planes as (w * h) / 4 bytes at w * h and w * h + (w * h) / 4, with
  // (w / 2) x (h / 2) samples for SSIM.
  const struct {
    int w, h;
  } sizes[] = {{1920, 1080}, {352, 288}, {33, 35}, {17, 16}, {16, 17}, {45, 23}, {64, 9},
               {100, 63},    {31, 31},   {8, 8},   {3, 3},   {1, 1},   {2, 2}};
  std::mt19937 random(7);
  for (const auto& size : sizes) {
    const size_t bytes = FrameBytes(size.w, size.h);
    std::vector<uint8_t> source(bytes), decoded(bytes);
    FillPair(random, Content::kNearCopy, source, decoded);
    PsnrSsim record;
    ASSERT_TRUE(record.CalculateFrame(size.w, size.h, source.data(), decoded.data()));
    const std::vector<PlaneLayout> layout = FrameLayout(size.w, size.h);
    for (int plane = 0; plane < 3; ++plane) {
      const PlaneLayout& p = layout[plane];
      ASSERT_LE(p.offset + p.length, bytes);
      const uint64_t sse = NaiveSse(source.data() + p.offset, decoded.data() + p.offset, p.length);
      // Bits, not values: an empty chroma plane (w * h < 4) gives NaN on both sides.
      EXPECT_EQ(DoubleBits(record.GetFramePsnr()[plane]), DoubleBits(SseToPsnr(sse, p.length)))
          << size.w << "x" << size.h << " plane " << plane;
      int64_t windows = 0;
      const double ssim = NaiveSsim(source.data() + p.offset, decoded.data() + p.offset, p.stride,
                                    p.width, p.height, &windows);
      if (windows > 0) {
        EXPECT_EQ(DoubleBits(record.GetFrameSsim()[plane]), DoubleBits(ssim))
            << size.w << "x" << size.h << " plane " << plane;
      } else {
        EXPECT_TRUE(std::isnan(record.GetFrameSsim()[plane])) << size.w << "x" << size.h;
      }
      if (size.w == 1920 && size.h == 1080) {
        EXPECT_EQ(windows, plane == 0 ? 479 * 269 : 239 * 134) << plane;
      }
    }
  }
}

TEST(PsnrSsimFrame, PlanesWithoutAWindowReportNotANumberAndStillCountForPsnr) {
  // 12 x 20: Y has 1 x 4 windows; the 6 x 10 chroma planes have fewer than 8 usable columns.
  // 8 x 6: Y has fewer than 8 rows. Every kernel says NaN for such planes.
  const struct {
    int w, h;
    bool lumaHasWindow;
  } cases[] = {{12, 20, true}, {8, 6, false}, {7, 64, false}, {14, 30, true}, {1, 1, false}};
  for (const auto& c : cases) {
    const size_t bytes = FrameBytes(c.w, c.h);
    std::vector<uint8_t> source(bytes, 100), decoded(bytes, 101);
    PsnrSsim record;
    ASSERT_TRUE(record.CalculateFrame(c.w, c.h, source.data(), decoded.data()));
    EXPECT_EQ(std::isnan(record.GetFrameSsim()[0]), !c.lumaHasWindow) << c.w << "x" << c.h;
    EXPECT_TRUE(std::isnan(record.GetFrameSsim()[1])) << c.w << "x" << c.h;
    EXPECT_TRUE(std::isnan(record.GetFrameSsim()[2])) << c.w << "x" << c.h;
    // Every sample differs by one, so the luma PSNR is 10 * log10(255^2).
    EXPECT_NEAR(record.GetFramePsnr()[0], 10 * std::log10(65025.0), 1e-12);
  }
  for (const auto* kernels : quality::AvailableKernels()) {
    std::vector<uint8_t> plane(64, 9);
    const PlaneResult result = Measure(*kernels, plane.data(), plane.data(), 8, 8, 7, 56);
    EXPECT_TRUE(std::isnan(result.ssim)) << kernels->name;
    EXPECT_EQ(result.sse, 0u);
  }
}

TEST(SseToPsnr, FollowsTheDecibelFormulaWithoutCap) {
  EXPECT_EQ(SseToPsnr(0, 100), kInf);
  EXPECT_NEAR(SseToPsnr(100, 100), 48.130803608679, 1e-9);
  EXPECT_NEAR(SseToPsnr(4 * 100, 100), 48.130803608679 - 20 * std::log10(2.0), 1e-9);
  EXPECT_NEAR(SseToPsnr(65025ull * 1000, 1000), 0.0, 1e-12);
  EXPECT_TRUE(std::isnan(SseToPsnr(0, 0)));  // an empty chroma plane (w * h < 4)
  EXPECT_EQ(PlaneSse(nullptr, nullptr, 0), 0u);
}

TEST(BlockPairSums, SumsLeftBlockThenRightBlock) {
  uint8_t a[4 * 10] = {}, b[4 * 10] = {};
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 8; ++x) {
      a[y * 10 + x] = static_cast<uint8_t>(x < 4 ? 1 : 2);
      b[y * 10 + x] = static_cast<uint8_t>(x < 4 ? 3 : 5);
    }
  }
  BlockSums out[2];
  BlockPairSums(a, 10, b, 10, out);
  EXPECT_EQ(out[0].s1, 16);
  EXPECT_EQ(out[0].s2, 48);
  EXPECT_EQ(out[0].ss, 16 * (1 + 9));
  EXPECT_EQ(out[0].s12, 16 * 3);
  EXPECT_EQ(out[1].s1, 32);
  EXPECT_EQ(out[1].s2, 80);
  EXPECT_EQ(out[1].ss, 16 * (4 + 25));
  EXPECT_EQ(out[1].s12, 16 * 10);
}

TEST(WindowGroupSsim, IsExactlyOneForEqualSumsAndAddsWindowsInOrder) {
  // Equal planes: numerator and denominator are the same product.
  const BlockSums same = {16 * 200, 16 * 200, 2 * 16 * 200 * 200, 16 * 200 * 200};
  const BlockSums rows[5] = {same, same, same, same, same};
  EXPECT_EQ(WindowGroupSsim(rows, rows, 4), 4.0f);
  EXPECT_EQ(WindowGroupSsim(rows, rows, 1), 1.0f);
  // A window of constant 255 against constant 0: (416 * 235963) / ((64^2 * 255^2 + 416) * 235963).
  const BlockSums apart = {16 * 255, 0, 16 * 255 * 255, 0};
  const BlockSums row[2] = {apart, apart};
  EXPECT_EQ(WindowGroupSsim(row, row, 1),
            static_cast<float>((416.0 * 235963.0) / ((16320.0 * 16320.0 + 416.0) * 235963.0)));
}

TEST(PsnrSsimRun, IdenticalFilesGiveInfinitePsnrAndSsimExactlyOne) {
  TempDir dir;
  std::mt19937 random(5);
  const std::string bytes = RandomFrames(random, 64, 48, 3);
  WriteFile(dir.File("a.yuv"), bytes);
  WriteFile(dir.File("b.yuv"), bytes);
  PsnrSsim record;
  EXPECT_EQ(CapturedCalculate(record, 64, 48, dir.File("a.yuv"), dir.File("b.yuv")), "");
  record.Close();
  for (int plane = 0; plane < 3; ++plane) {
    EXPECT_EQ(record.GetPsnr()[plane], kInf);
    EXPECT_EQ(record.GetSsim()[plane], 1.0);
  }
  EXPECT_EQ(record.GetGlobalPsnr(), kInf);
  EXPECT_EQ(record.GetGlobalSsim(), 1.0);
}

TEST(PsnrSsimRun, ComparesOnlyWholeFramePairsUpToTheShorterFile) {
  // The common frames are identical; anything beyond them (a further whole frame in either
  // file, or a trailing partial frame) differs and would make the PSNR finite if compared.
  TempDir dir;
  std::mt19937 random(11);
  const int w = 32, h = 16;
  const std::string common = RandomFrames(random, w, h, 2);
  const std::string extraFrame = RandomFrames(random, w, h, 1);
  const std::string partial = RandomFrames(random, w, h, 1).substr(0, FrameBytes(w, h) - 1);
  const struct {
    const char* what;
    std::string source, decoded;
  } cases[] = {
      {"source longer", common + extraFrame, common},
      {"decoded longer", common, common + extraFrame},
      {"partial frame in both", common + partial, common + partial.substr(0, 10)},
      {"partial after longer", common + extraFrame + partial, common + partial},
  };
  for (const auto& c : cases) {
    WriteFile(dir.File("s.yuv"), c.source);
    WriteFile(dir.File("d.yuv"), c.decoded);
    PsnrSsim record;
    EXPECT_EQ(CapturedCalculate(record, w, h, dir.File("s.yuv"), dir.File("d.yuv")), "") << c.what;
    record.Close();
    EXPECT_EQ(record.GetGlobalPsnr(), kInf) << c.what;
    EXPECT_EQ(record.GetGlobalSsim(), 1.0) << c.what;
  }
}

TEST(PsnrSsimRun, AveragesPerFrameDecibelsAndWeightsLumaFourTimes) {
  // Frame 0 differs by 1 in every sample, frame 1 by 2 in Y only: the reported plane PSNR is the
  // mean of the per-frame values in dB, not the PSNR of the mean error.
  TempDir dir;
  const int w = 16, h = 16;
  const size_t luma = w * h;
  std::string source(FrameBytes(w, h) * 2, '\x50');
  std::string decoded = source;
  for (size_t i = 0; i < FrameBytes(w, h); ++i) decoded[i] = '\x51';
  for (size_t i = 0; i < luma; ++i) decoded[FrameBytes(w, h) + i] = '\x52';
  WriteFile(dir.File("s.yuv"), source);
  WriteFile(dir.File("d.yuv"), decoded);
  PsnrSsim record;
  EXPECT_EQ(CapturedCalculate(record, w, h, dir.File("s.yuv"), dir.File("d.yuv")), "");
  record.Close();
  const double one = SseToPsnr(luma, luma);
  const double two = SseToPsnr(4 * luma, luma);
  const double chromaOne = SseToPsnr(luma / 4, luma / 4);
  EXPECT_EQ(record.GetPsnr()[0], (one + two) / 2);
  EXPECT_EQ(record.GetPsnr()[1], (chromaOne + kInf) / 2);
  EXPECT_EQ(record.GetPsnr()[2], kInf);
  EXPECT_EQ(record.GetGlobalPsnr(), kInf);
  const double* ssim = record.GetSsim();
  EXPECT_EQ(record.GetGlobalSsim(), (4 * ssim[0] + ssim[1] + ssim[2]) / 6);
  EXPECT_LT(ssim[0], 1.0);
}

TEST(PsnrSsimRun, GlobalPsnrWeightsFiniteLumaFourTimesEachChromaPlane) {
  // Every plane differs in both frames, by a different amount per plane and frame, so all six
  // means and the global value are finite and any other weighting gives another number.
  TempDir dir;
  const int w = 16, h = 16;
  const size_t luma = w * h;
  const size_t chroma = luma / 4;
  const int offsets[2][3] = {{1, 2, 3}, {2, 1, 4}};
  std::string source(FrameBytes(w, h) * 2, '\x50');
  std::string decoded = source;
  for (int f = 0; f < 2; ++f) {
    const size_t frame = f * FrameBytes(w, h);
    const size_t starts[3] = {0, luma, luma + chroma};
    const size_t lengths[3] = {luma, chroma, chroma};
    for (int p = 0; p < 3; ++p) {
      for (size_t i = 0; i < lengths[p]; ++i) {
        decoded[frame + starts[p] + i] = static_cast<char>(0x50 + offsets[f][p]);
      }
    }
  }
  WriteFile(dir.File("s.yuv"), source);
  WriteFile(dir.File("d.yuv"), decoded);
  PsnrSsim record;
  EXPECT_EQ(CapturedCalculate(record, w, h, dir.File("s.yuv"), dir.File("d.yuv")), "");
  record.Close();
  double mean[3];
  for (int p = 0; p < 3; ++p) {
    const uint64_t n = p == 0 ? luma : chroma;
    mean[p] = (SseToPsnr(n * offsets[0][p] * offsets[0][p], n) +
               SseToPsnr(n * offsets[1][p] * offsets[1][p], n)) /
              2;
    EXPECT_EQ(record.GetPsnr()[p], mean[p]) << p;
  }
  EXPECT_EQ(record.GetGlobalPsnr(), (4 * mean[0] + mean[1] + mean[2]) / 6);
  EXPECT_NEAR(record.GetGlobalPsnr(), 43.8236, 1e-4);  // (4 * 45.1205 + 45.1205 + 37.3390) / 6
}

TEST(PsnrSsimRun, ReportsEachFailureWithItsMessageAndLeavesZeros) {
  TempDir dir;
  std::mt19937 random(3);
  WriteFile(dir.File("two.yuv"), RandomFrames(random, 16, 16, 2));
  WriteFile(dir.File("empty.yuv"), "");
  WriteFile(dir.File("short.yuv"), std::string(FrameBytes(16, 16) - 1, 'x'));
  WriteFile(dir.File("tiny.yuv"), "0123456789");
  const std::string kOpen = "PsnrSsim: Could not open the file!\n";
  const std::string kSize = "PsnrSsim: Dimensions are too large, or invalid\n";
  const std::string kNoFrame = "PsnrSsim: No valid frame!\n";
  const struct {
    int w, h;
    const char* source;
    const char* decoded;
    std::string printed;
  } cases[] = {
      {16, 16, "missing.yuv", "two.yuv", kOpen},
      {16, 16, "two.yuv", "missing.yuv", kOpen},
      {0, 16, "two.yuv", "two.yuv", kSize},
      {16, 0, "two.yuv", "two.yuv", kSize},
      {-16, 16, "two.yuv", "two.yuv", kSize},
      {16, -2, "two.yuv", "two.yuv", kSize},
      {-16, -16, "two.yuv", "two.yuv", kSize},
      {715827882, 1, "tiny.yuv", "tiny.yuv", kSize},
      {2, 357913941, "tiny.yuv", "tiny.yuv", kSize},
      {65536, 65536, "tiny.yuv", "tiny.yuv", kSize},
      {2147483647, 2147483647, "tiny.yuv", "tiny.yuv", kSize},
      // The largest accepted luma plane passes the check; the tiny file then has no frame.
      {715827881, 1, "tiny.yuv", "tiny.yuv", kNoFrame},
      {16, 16, "two.yuv", "empty.yuv", kNoFrame},
      {16, 16, "empty.yuv", "two.yuv", kNoFrame},
      {16, 16, "two.yuv", "short.yuv", kNoFrame},
      {16, 16, "short.yuv", "two.yuv", kNoFrame},
  };
  for (const auto& c : cases) {
    PsnrSsim record;
    EXPECT_EQ(CapturedCalculate(record, c.w, c.h, dir.File(c.source), dir.File(c.decoded)),
              c.printed)
        << c.w << "x" << c.h << " " << c.source << " " << c.decoded;
    record.Close();
    ExpectAllZero(record);
  }
}

TEST(PsnrSsimRun, RefusesAScratchAreaForWidthsOf268435450AndMore) {
  // The refusal comes before the frames are looked at, so no frame is needed here.
  const uint8_t none[1] = {0};
  for (int width : {268435450, 300000000, 2147483647}) {
    PsnrSsim record;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(record.CalculateFrame(width, 1, none, none));
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "PsnrSsim: Alloc temp buffer failed!\n");
    ExpectAllZero(record);
  }
}

TEST(PsnrSsimRun, StopsWithoutAveragingWhenAFrameCannotBeMeasured) {
  // One 268,435,450 x 1 frame in each file (sparse files, no disk blocks): the whole frames are
  // read, then the scratch area is refused.
  TempDir dir;
  const int width = 268435450;
  for (const char* name : {"s.yuv", "d.yuv"}) {
    std::ofstream out(dir.File(name), std::ios::binary);
    out.seekp(static_cast<std::streamoff>(FrameBytes(width, 1)) - 1);
    out.put('\0');
  }
  PsnrSsim record;
  EXPECT_EQ(CapturedCalculate(record, width, 1, dir.File("s.yuv"), dir.File("d.yuv")),
            "PsnrSsim: Alloc temp buffer failed!\nPsnrSsim: calculate frame failed!\n");
  record.Close();
  ExpectAllZero(record);
}

TEST(PsnrSsimRun, CloseCanBeCalledOnEveryPathAndTwice) {
  PsnrSsim record;
  record.Close();
  TempDir dir;
  WriteFile(dir.File("a.yuv"), "");
  testing::internal::CaptureStdout();
  record.Calculate(16, 16, dir.File("a.yuv"), dir.File("missing.yuv"));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "PsnrSsim: Could not open the file!\n");
  record.Close();
  record.Close();
}

// Reads "NAME=VALUE" lines of ffmpeg's metadata print into one list per key.
std::vector<double> MetadataValues(const std::string& text, const std::string& key) {
  std::vector<double> values;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind(key + "=", 0) == 0) values.push_back(std::stod(line.substr(key.size() + 1)));
  }
  return values;
}

TEST(PsnrSsimOracle, AgreesWithFfmpegsPsnrAndSsimFiltersOnAnEncodedClip) {
  // A real x264 encode at a low rate, decoded again: per-frame Y, U and V values of PsnrSsim
  // against those of ffmpeg's psnr and ssim filters (printed with six decimals).
  TempDir dir;
  const int w = 352, h = 288, frames = 12;
  const std::string size = "352x288";
  ASSERT_TRUE(testing_support::MakeTestSourceClip(dir.File("src.yuv"), w, h, frames));
  auto run = [](const std::vector<std::string>& args) {
    const auto result = testing_support::RunProgram("ffmpeg", args, "", 120);
    EXPECT_EQ(result.status, 0) << result.err;
    return result.status == 0;
  };
  ASSERT_TRUE(testing_support::EncodeClipWithX264(dir.File("src.yuv"), w, h, {"-crf", "36"},
                                                  dir.File("enc.h264")));
  ASSERT_TRUE(run({"-hide_banner", "-loglevel", "error", "-i", dir.File("enc.h264"), "-f",
                   "rawvideo", "-pix_fmt", "yuv420p", "-y", dir.File("dec.yuv")}));
  ASSERT_TRUE(run({"-hide_banner",
                   "-loglevel",
                   "error",
                   "-f",
                   "rawvideo",
                   "-pix_fmt",
                   "yuv420p",
                   "-s",
                   size,
                   "-i",
                   dir.File("dec.yuv"),
                   "-f",
                   "rawvideo",
                   "-pix_fmt",
                   "yuv420p",
                   "-s",
                   size,
                   "-i",
                   dir.File("src.yuv"),
                   "-lavfi",
                   "[0:v]split[a][b];[1:v]split[c][d];"
                   "[a][c]ssim,metadata=print:file=" +
                       dir.File("ssim.txt") +
                       "[s];"
                       "[b][d]psnr,metadata=print:file=" +
                       dir.File("psnr.txt") + "[p]",
                   "-map",
                   "[s]",
                   "-f",
                   "null",
                   "-",
                   "-map",
                   "[p]",
                   "-f",
                   "null",
                   "-"}));
  const std::string ssimText = testing_support::ReadFile(dir.File("ssim.txt"));
  const std::string psnrText = testing_support::ReadFile(dir.File("psnr.txt"));
  const char* planes[3] = {"y", "u", "v"};
  const char* planesUpper[3] = {"Y", "U", "V"};
  std::vector<double> ffmpegPsnr[3], ffmpegSsim[3];
  for (int p = 0; p < 3; ++p) {
    ffmpegPsnr[p] = MetadataValues(psnrText, std::string("lavfi.psnr.psnr.") + planes[p]);
    ffmpegSsim[p] = MetadataValues(ssimText, std::string("lavfi.ssim.") + planesUpper[p]);
    ASSERT_EQ(ffmpegPsnr[p].size(), static_cast<size_t>(frames));
    ASSERT_EQ(ffmpegSsim[p].size(), static_cast<size_t>(frames));
  }

  const std::string source = testing_support::ReadFile(dir.File("src.yuv"));
  const std::string decoded = testing_support::ReadFile(dir.File("dec.yuv"));
  ASSERT_EQ(decoded.size(), FrameBytes(w, h) * frames);
  PsnrSsim record;
  double maxPsnrGap = 0.0;
  double maxSsimGap = 0.0;
  for (int f = 0; f < frames; ++f) {
    const auto* s = reinterpret_cast<const uint8_t*>(source.data()) + f * FrameBytes(w, h);
    const auto* d = reinterpret_cast<const uint8_t*>(decoded.data()) + f * FrameBytes(w, h);
    ASSERT_TRUE(record.CalculateFrame(w, h, s, d));
    for (int p = 0; p < 3; ++p) {
      // PSNR: the squared-error sums are the same integers and the logarithms agree to a few
      // units in the last place of a double, but ffmpeg's printed values have passed through
      // single precision (gaps up to 2.2e-6 dB are seen; half a float step is 1.9e-6 between 32
      // and 64 dB) and are then rounded to six decimals (5e-7). So: one float step plus 5e-7.
      const double psnrTolerance = std::ldexp(std::fabs(ffmpegPsnr[p][f]), -23) + 5e-7;
      EXPECT_NEAR(record.GetFramePsnr()[p], ffmpegPsnr[p][f], psnrTolerance)
          << "frame " << f << " plane " << p;
      // SSIM: the same windows and block sums, but ffmpeg forms each window's quotient in single
      // precision where we form the products in double, and adds the windows up in another
      // order; the frame means then differ by a few 1e-7, plus the 5e-7 of its six printed
      // decimals. 2e-6 holds with margin, while a real difference (windows missed or counted
      // twice, a wrong constant, a wrong plane) is far larger.
      EXPECT_NEAR(record.GetFrameSsim()[p], ffmpegSsim[p][f], 2e-6)
          << "frame " << f << " plane " << p;
      maxPsnrGap = std::max(maxPsnrGap, std::fabs(record.GetFramePsnr()[p] - ffmpegPsnr[p][f]));
      maxSsimGap = std::max(maxSsimGap, std::fabs(record.GetFrameSsim()[p] - ffmpegSsim[p][f]));
    }
    EXPECT_LT(record.GetFrameSsim()[0], 0.999);  // the encode really lost something
  }
  std::printf("largest gap to ffmpeg: PSNR %.3g dB, SSIM %.3g\n", maxPsnrGap, maxSsimGap);
}

// Everything a run leaves behind that a caller can read, bit for bit.
struct RunValues {
  bool result = false;
  std::string printed;
  int32_t framesMeasured = 0;
  std::vector<FrameQuality> frames;
  uint64_t sseSum[3] = {};
  double psnr[3] = {}, ssim[3] = {}, framePsnr[3] = {}, frameSsim[3] = {};
  double globalPsnr = 0.0, globalSsim = 0.0;
};

RunValues ValuesOf(const PsnrSsim& record, bool result, const std::string& printed) {
  RunValues values;
  values.result = result;
  values.printed = printed;
  values.framesMeasured = record.FramesMeasured();
  values.frames = record.Frames();
  std::memcpy(values.sseSum, record.GetSseSum(), sizeof values.sseSum);
  std::memcpy(values.psnr, record.GetPsnr(), sizeof values.psnr);
  std::memcpy(values.ssim, record.GetSsim(), sizeof values.ssim);
  std::memcpy(values.framePsnr, record.GetFramePsnr(), sizeof values.framePsnr);
  std::memcpy(values.frameSsim, record.GetFrameSsim(), sizeof values.frameSsim);
  values.globalPsnr = record.GetGlobalPsnr();
  values.globalSsim = record.GetGlobalSsim();
  return values;
}

// Runs Calculate with the given workers (KeepFrames on) and returns what it left.
RunValues CalculateWith(int workers, int width, int height, const std::string& source,
                        const std::string& decoded) {
  PsnrSsim record;
  record.KeepFrames(true);
  record.SetWorkers(workers);
  testing::internal::CaptureStdout();
  const bool result = record.Calculate(width, height, source, decoded);
  std::fflush(stdout);
  const std::string printed = testing::internal::GetCapturedStdout();
  record.Close();
  return ValuesOf(record, result, printed);
}

// The one-thread computation straight from the bytes: CalculateFrame on each common whole frame
// pair in order, then the averages, as a run of one frame pair at a time does it.
RunValues OneFrameAtATime(int width, int height, const std::string& source,
                          const std::string& decoded) {
  const size_t frame = FrameBytes(width, height);
  const size_t pairs = std::min(source.size() / frame, decoded.size() / frame);
  PsnrSsim record;
  record.KeepFrames(true);
  for (size_t f = 0; f < pairs; ++f) {
    EXPECT_TRUE(record.CalculateFrame(
        width, height, reinterpret_cast<const uint8_t*>(source.data()) + f * frame,
        reinterpret_cast<const uint8_t*>(decoded.data()) + f * frame));
  }
  if (pairs > 0) {
    record.Average(static_cast<int32_t>(pairs));
    record.CombineGlobal();
  }
  return ValuesOf(record, pairs > 0, pairs > 0 ? "" : "PsnrSsim: No valid frame!\n");
}

void ExpectSameBits(const RunValues& expected, const RunValues& actual, const std::string& what) {
  EXPECT_EQ(actual.result, expected.result) << what;
  EXPECT_EQ(actual.printed, expected.printed) << what;
  EXPECT_EQ(actual.framesMeasured, expected.framesMeasured) << what;
  ASSERT_EQ(actual.frames.size(), expected.frames.size()) << what;
  for (size_t f = 0; f < expected.frames.size(); ++f) {
    EXPECT_EQ(std::memcmp(&actual.frames[f], &expected.frames[f], sizeof(FrameQuality)), 0)
        << what << " frame " << f;
  }
  EXPECT_EQ(std::memcmp(actual.sseSum, expected.sseSum, sizeof expected.sseSum), 0) << what;
  EXPECT_EQ(std::memcmp(actual.psnr, expected.psnr, sizeof expected.psnr), 0) << what;
  EXPECT_EQ(std::memcmp(actual.ssim, expected.ssim, sizeof expected.ssim), 0) << what;
  EXPECT_EQ(std::memcmp(actual.framePsnr, expected.framePsnr, sizeof expected.framePsnr), 0)
      << what;
  EXPECT_EQ(std::memcmp(actual.frameSsim, expected.frameSsim, sizeof expected.frameSsim), 0)
      << what;
  EXPECT_EQ(DoubleBits(actual.globalPsnr), DoubleBits(expected.globalPsnr)) << what;
  EXPECT_EQ(DoubleBits(actual.globalSsim), DoubleBits(expected.globalSsim)) << what;
}

// Frames of mixed content: noise, near copies and exact copies (infinite PSNR), so the sums mix
// finite and infinite values and the order of adding shows in the last bits.
std::string MixedFrames(std::mt19937& random, int width, int height, int frames,
                        const std::string& like) {
  const size_t frame = FrameBytes(width, height);
  std::string bytes(frame * frames, '\0');
  std::uniform_int_distribution<int> sample(0, 255);
  std::uniform_int_distribution<int> kind(0, 3);
  std::uniform_int_distribution<int> step(-4, 4);
  for (size_t f = 0; f < static_cast<size_t>(frames); ++f) {
    const int k = kind(random);
    for (size_t i = f * frame; i < (f + 1) * frame; ++i) {
      const bool copyable = i < like.size();
      if (k == 0 && copyable) {
        bytes[i] = like[i];
      } else if (k == 1 && copyable) {
        const int v = static_cast<uint8_t>(like[i]) + step(random);
        bytes[i] = static_cast<char>(std::min(255, std::max(0, v)));
      } else {
        bytes[i] = static_cast<char>(sample(random));
      }
    }
  }
  return bytes;
}

TEST(PsnrSsimWorkers, GiveTheOneFrameAtATimeBitsForEverySizeFrameCountAndWorkerCount) {
  TempDir dir;
  std::mt19937 random(2024);
  struct Shape {
    int width, height;
  };
  // Tiny planes without a window, odd sizes, widths that are no multiple of 8, and random ones.
  std::vector<Shape> shapes = {{1, 1},   {2, 2},   {7, 3},   {8, 8},   {9, 8},
                               {15, 17}, {16, 16}, {33, 30}, {64, 48}, {100, 36}};
  std::uniform_int_distribution<int> side(1, 90);
  for (int i = 0; i < 10; ++i) shapes.push_back({side(random), side(random)});
  std::uniform_int_distribution<int> frameCount(0, 40);
  std::uniform_int_distribution<int> partial(0, 2);
  for (size_t s = 0; s < shapes.size(); ++s) {
    const int w = shapes[s].width, h = shapes[s].height;
    // The first shapes take the small frame counts 0, 1, 2; the rest random ones, mostly more
    // frames than workers. The decode file is as long, shorter or longer, sometimes with a
    // trailing partial frame.
    const int sourceFrames = s < 3 ? static_cast<int>(s) : frameCount(random);
    const int decodedFrames = s % 3 == 0   ? sourceFrames
                              : s % 3 == 1 ? sourceFrames / 2
                                           : sourceFrames + 3;
    std::string source = RandomFrames(random, w, h, sourceFrames);
    std::string decoded = MixedFrames(random, w, h, decodedFrames, source);
    const size_t frame = FrameBytes(w, h);
    if (partial(random) == 0) source += RandomFrames(random, w, h, 1).substr(0, frame / 2);
    if (partial(random) == 0) decoded += RandomFrames(random, w, h, 1).substr(0, frame - 1);
    WriteFile(dir.File("s.yuv"), source);
    WriteFile(dir.File("d.yuv"), decoded);
    const RunValues expected = OneFrameAtATime(w, h, source, decoded);
    for (int workers = 0; workers <= 16; ++workers) {
      const std::string what = std::to_string(w) + "x" + std::to_string(h) + ", " +
                               std::to_string(sourceFrames) + "/" + std::to_string(decodedFrames) +
                               " frames, " + std::to_string(workers) + " workers";
      ExpectSameBits(expected, CalculateWith(workers, w, h, dir.File("s.yuv"), dir.File("d.yuv")),
                     what);
    }
  }
}

TEST(PsnrSsimWorkers, GiveTheOneFrameAtATimeBitsOnRealPictures) {
  // An encoded and decoded clip: values close to each other, where a sum formed in another
  // order would differ in the last bits. The decode file lacks the last frames.
  TempDir dir;
  const int w = 176, h = 144, frames = 30;
  ASSERT_TRUE(testing_support::MakeTestSourceClip(dir.File("src.yuv"), w, h, frames));
  ASSERT_TRUE(testing_support::EncodeClipWithX264(dir.File("src.yuv"), w, h, {"-crf", "30"},
                                                  dir.File("enc.h264")));
  const auto decode = testing_support::RunProgram(
      "ffmpeg", {"-hide_banner", "-loglevel", "error", "-i", dir.File("enc.h264"), "-frames:v",
                 "26", "-f", "rawvideo", "-pix_fmt", "yuv420p", "-y", dir.File("dec.yuv")});
  ASSERT_EQ(decode.status, 0) << decode.err;
  const std::string source = testing_support::ReadFile(dir.File("src.yuv"));
  const std::string decoded = testing_support::ReadFile(dir.File("dec.yuv"));
  ASSERT_EQ(decoded.size(), 26 * FrameBytes(w, h));
  const RunValues expected = OneFrameAtATime(w, h, source, decoded);
  for (int workers : {1, 2, 3, 5, 8, 13, 16}) {
    ExpectSameBits(expected, CalculateWith(workers, w, h, dir.File("src.yuv"), dir.File("dec.yuv")),
                   std::to_string(workers) + " workers");
  }
}

TEST(PsnrSsimWorkers, ReadAPipeStraightThroughWithOneWorker) {
  // A pipe cannot be positioned or opened a second time without taking bytes from the first
  // reader: every frame pair of it must still be compared, in order.
  TempDir dir;
  std::mt19937 random(8);
  const int w = 48, h = 32, frames = 20;
  const std::string source = RandomFrames(random, w, h, frames);
  const std::string decoded = MixedFrames(random, w, h, frames, source);
  WriteFile(dir.File("s.yuv"), source);
  const std::string pipe = dir.File("d.pipe");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  std::thread writer([&pipe, &decoded] {
    std::FILE* out = std::fopen(pipe.c_str(), "wb");
    if (out == nullptr) return;
    std::fwrite(decoded.data(), 1, decoded.size(), out);
    std::fclose(out);
  });
  const RunValues actual = CalculateWith(8, w, h, dir.File("s.yuv"), pipe);
  writer.join();
  ExpectSameBits(OneFrameAtATime(w, h, source, decoded), actual, "pipe");
  EXPECT_EQ(actual.framesMeasured, frames);
}

TEST(DefaultQualityWorkers, ShareTheCoresAmongRowsAtMostEightEach) {
  const int cores = platform::AvailableCores();
  int previous = DefaultQualityWorkers(1);
  EXPECT_EQ(previous, std::min(cores, 8));
  EXPECT_EQ(DefaultQualityWorkers(0), previous);
  EXPECT_EQ(DefaultQualityWorkers(-3), previous);
  for (int rows = 1; rows <= 2 * cores + 2; ++rows) {
    const int workers = DefaultQualityWorkers(rows);
    EXPECT_GE(workers, 1) << rows;
    EXPECT_LE(workers, previous) << rows;
    // Rows times workers stays within the cores, as long as every row can have one.
    if (rows <= cores) {
      EXPECT_LE(rows * workers, cores) << rows;
    }
    previous = workers;
  }
  // With extra metrics measuring sets the pace: every core of the share, past the cap of 8.
  EXPECT_EQ(DefaultQualityWorkers(1, metric::kMetrics[metric::IndexOf("ms-ssim")].bit),
            std::min(cores, PsnrSsim::kMaxWorkers));
  EXPECT_EQ(DefaultQualityWorkers(2, metric::kMetrics[metric::IndexOf("ciede2000")].bit),
            std::min(std::max(1, cores / 2), PsnrSsim::kMaxWorkers));
}

TEST(ExtraMetrics, XpsnrTemporalOrderFollowsTheExactRate) {
  // {fps, fpsNum, fpsDen, order}: above 32 frames a second (the whole part of a ratio) the second
  // order; 65/2 rounds to 33 but is 32 whole.
  const int cases[][4] = {{30, 0, 0, 1},  {32, 0, 0, 1},        {33, 0, 0, 2},
                          {60, 0, 0, 2},  {30, 30000, 1001, 1}, {60, 60000, 1001, 2},
                          {33, 65, 2, 1}, {33, 67, 2, 2}};
  for (const auto& c : cases) {
    ExtraMetrics extra;
    extra.fps = c[0];
    extra.fpsNum = c[1];
    extra.fpsDen = c[2];
    EXPECT_EQ(extra.TemporalOrder(), c[3]) << c[0] << " " << c[1] << "/" << c[2];
  }
}

TEST(PsnrSsimRun, SizesTheLargestAcceptedFrameInSixtyFourBits) {
  // 65535 x 10922 is the widest 16-bit width's tallest accepted frame: 1,073,659,905 bytes. Files
  // one byte short of it (sparse: no disk blocks) hold no whole frame; a frame size formed too
  // narrow would find frames in them.
  TempDir dir;
  const int w = 65535, h = 10922;
  const uint64_t frame = 3 * static_cast<uint64_t>(w) * h / 2;
  ASSERT_EQ(frame, 1073659905u);
  for (const char* name : {"s.yuv", "d.yuv"}) {
    WriteFile(dir.File(name), "");
    std::filesystem::resize_file(dir.File(name), frame - 1);
  }
  const RunValues values = CalculateWith(0, w, h, dir.File("s.yuv"), dir.File("d.yuv"));
  EXPECT_FALSE(values.result);
  EXPECT_EQ(values.printed, "PsnrSsim: No valid frame!\n");
  EXPECT_EQ(values.framesMeasured, 0);
}

#ifndef ZR_SANITIZER_ALLOCATOR
// Lets this process map at most extra bytes beyond what it maps now, so that a large allocation
// (or a thread's stack) fails as it would on a machine without the memory. Only for the child
// process of a death test.
void LimitAddressSpaceGrowth(size_t extra) {
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  unsigned long pages = 0;
  if (statm == nullptr || std::fscanf(statm, "%lu", &pages) != 1) std::exit(2);
  std::fclose(statm);
  const rlimit limit = {pages * static_cast<unsigned long>(sysconf(_SC_PAGESIZE)) + extra,
                        RLIM_INFINITY};
  if (setrlimit(RLIMIT_AS, &limit) != 0) std::exit(3);
}
#endif

TEST(PsnrSsimRun, ReportsFrameBuffersThatCannotBeHadWithTheirSize) {
#ifdef ZR_SANITIZER_ALLOCATOR
  GTEST_SKIP() << "the sanitizer's allocator does not return none when memory runs out";
#else
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  TempDir dir;
  WriteFile(dir.File("tiny.yuv"), "0123456789");
  const std::string path = dir.File("tiny.yuv");
  EXPECT_EXIT(
      {
        LimitAddressSpaceGrowth(256 << 20);
        const RunValues values = CalculateWith(0, 65535, 10922, path, path);
        const bool zero = values.psnr[0] == 0.0 && values.ssim[0] == 0.0 &&
                          values.globalPsnr == 0.0 && values.framesMeasured == 0;
        std::exit(!values.result && zero &&
                          values.printed ==
                              "PsnrSsim: Alloc yuv buffer failed! (two frame buffers of "
                              "1073659905 bytes each)\n"
                      ? 0
                      : 1);
      },
      testing::ExitedWithCode(0), "");
#endif
}

TEST(PsnrSsimRun, StopsWithAMessageWhenThePerFrameValuesCannotBeKept) {
#ifdef ZR_SANITIZER_ALLOCATOR
  GTEST_SKIP() << "the sanitizer's allocator does not return none when memory runs out";
#else
  // 400,000 frames of 2x2 (6 bytes each) would need about 29 MB of per-frame values; the run
  // stops where the list can grow no more, with the frames before it in the sums, in order.
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  TempDir dir;
  std::mt19937 random(21);
  const int frames = 400000;
  const std::string source = RandomFrames(random, 2, 2, frames);
  WriteFile(dir.File("s.yuv"), source);
  WriteFile(dir.File("d.yuv"), MixedFrames(random, 2, 2, frames, source));
  for (int workers : {1, 8}) {
    EXPECT_EXIT(
        {
          LimitAddressSpaceGrowth(8 << 20);
          // The record is read where it is: a copy of its frames might not fit in what is left.
          PsnrSsim record;
          record.KeepFrames(true);
          record.SetWorkers(workers);
          testing::internal::CaptureStdout();
          const bool result = record.Calculate(2, 2, dir.File("s.yuv"), dir.File("d.yuv"));
          std::fflush(stdout);
          const std::string printed = testing::internal::GetCapturedStdout();
          record.Close();
          const std::string kept = "PsnrSsim: Out of memory keeping the values of frame " +
                                   std::to_string(record.FramesMeasured()) +
                                   "\nPsnrSsim: calculate frame failed!\n";
          uint64_t sse = 0;
          for (const FrameQuality& frame : record.Frames()) sse += frame.sse[0];
          std::exit(!result && printed == kept && record.FramesMeasured() > 0 &&
                            record.FramesMeasured() < frames &&
                            record.Frames().size() ==
                                static_cast<size_t>(record.FramesMeasured()) &&
                            record.GetSseSum()[0] == sse && record.GetGlobalPsnr() == 0.0
                        ? 0
                        : 1);
        },
        testing::ExitedWithCode(0), "")
        << workers << " workers";
  }
#endif
}

TEST(PsnrSsimWorkers, FallBackToFewerWhenMemoryForTheirBuffersOrThreadsRunsOut) {
#ifdef ZR_SANITIZER_ALLOCATOR
  GTEST_SKIP() << "the sanitizer's allocator does not return none when memory runs out";
#else
  // Room for the first worker's frames but not for eight workers' frames and thread stacks: the
  // run goes on with the workers it could have and gives the same bits.
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  TempDir dir;
  std::mt19937 random(77);
  const int w = 640, h = 480, frames = 12;
  const std::string source = RandomFrames(random, w, h, frames);
  const std::string decoded = MixedFrames(random, w, h, frames, source);
  WriteFile(dir.File("s.yuv"), source);
  WriteFile(dir.File("d.yuv"), decoded);
  const RunValues expected = OneFrameAtATime(w, h, source, decoded);
  for (size_t extra : {size_t{3} << 20, size_t{12} << 20, size_t{40} << 20}) {
    EXPECT_EXIT(
        {
          LimitAddressSpaceGrowth(extra);
          const RunValues actual = CalculateWith(8, w, h, dir.File("s.yuv"), dir.File("d.yuv"));
          bool same = actual.result && actual.printed.empty() &&
                      actual.frames.size() == expected.frames.size() &&
                      std::memcmp(actual.sseSum, expected.sseSum, sizeof actual.sseSum) == 0 &&
                      std::memcmp(actual.psnr, expected.psnr, sizeof actual.psnr) == 0 &&
                      std::memcmp(actual.ssim, expected.ssim, sizeof actual.ssim) == 0;
          for (size_t f = 0; same && f < expected.frames.size(); ++f) {
            same = std::memcmp(&actual.frames[f], &expected.frames[f], sizeof(FrameQuality)) == 0;
          }
          std::exit(same ? 0 : 1);
        },
        testing::ExitedWithCode(0), "")
        << extra;
  }
#endif
}

}  // namespace
