// The measurement of samples above 8 bits: the SIMD kernels against the plain reference bit for
// bit (random planes of many sizes and both depths), the reference against a window-by-window
// computation from the samples, the constants of each depth, and whole runs over 10-bit files
// of every sampling against PSNR computed here with peak 1023.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "encoder/frame_format.h"
#include "quality/psnr_ssim.h"
#include "quality/psnr_ssim_kernels.h"
#include "tests/test_support.h"

using namespace quality;

namespace {

// Comparing bits rather than values lets two NaN results match, which == would refuse. A plane
// with fewer than two block rows or columns has no window, so its SSIM is NaN.
uint64_t DoubleBits(double value) {
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// The cases range from unrelated planes (kNoise) through differences of at most 6 (kNearCopy) to
// equal planes (kCopy), whose squared error is 0.
enum class Content { kNoise, kNearCopy, kExtremes, kCopy };

void FillPair(std::mt19937& random, Content content, int bitDepth, std::vector<uint16_t>& a,
              std::vector<uint16_t>& b) {
  // The loop below runs over a.size(), so b must be at least as long as a. Samples stay within
  // 0..peak, which lets a caller compute the error without masking.
  const int peak = (1 << bitDepth) - 1;
  std::uniform_int_distribution<int> sample(0, peak);
  std::uniform_int_distribution<int> step(-6, 6);
  for (size_t i = 0; i < a.size(); ++i) {
    switch (content) {
      case Content::kNoise:
        a[i] = static_cast<uint16_t>(sample(random));
        b[i] = static_cast<uint16_t>(sample(random));
        break;
      case Content::kNearCopy: {
        a[i] = static_cast<uint16_t>(sample(random));
        // The step can leave the sample range, so it is formed as an int and clamped: at peak
        // 1023, a sample of 1020 with step 6 gives 1026, stored as 1023.
        const int near = a[i] + step(random);
        b[i] = static_cast<uint16_t>(near < 0 ? 0 : (near > peak ? peak : near));
        break;
      }
      case Content::kExtremes:
        // The largest sums and squares a plane can give: every pair at opposite ends.
        a[i] = static_cast<uint16_t>((random() & 1) != 0 ? peak : 0);
        // One sample of each pair is 0, so every product is 0 and a block's ss is 16 * peak^2:
        // 268,304,400 at 12 bits, which still fits int32.
        b[i] = static_cast<uint16_t>(peak - a[i]);
        break;
      case Content::kCopy:
        a[i] = b[i] = static_cast<uint16_t>(sample(random));
        break;
    }
  }
}

struct PlaneResult {
  uint64_t sse = 0;
  double ssim = 0.0;
};

// Passes the whole vector as the plane's length, so samples past stride * height count in the
// squared error but not in the SSIM.
PlaneResult Measure(const quality::QualityKernels& kernels, const std::vector<uint16_t>& a,
                    const std::vector<uint16_t>& b, int stride, int width, int height,
                    int bitDepth) {
  // The kernels keep two rows of four int32 arrays with width / 4 entries each, which is 8 * width
  // bytes. Sizing by stride, which is at least width, covers that and the 48 spare bytes the
  // kernel contract asks for.
  std::vector<uint8_t> scratch(8 * (static_cast<size_t>(stride) + 6) + 64);
  PlaneResult result;
  kernels.measurePlane16(a.data(), b.data(), stride, width, height, a.size(), bitDepth,
                         scratch.data(), &result.sse, &result.ssim);
  return result;
}

TEST(Ssim16Constants, AreThoseOfThePeakOfEachDepth) {
  const quality::SsimConstants eight = quality::SsimConstantsFor(8);
  EXPECT_EQ(eight.c1, 416);  // the 8-bit constants, from the same formula
  EXPECT_EQ(eight.c2, 235963);
  const quality::SsimConstants ten = quality::SsimConstantsFor(10);
  // The formula is repeated here with pow, and the literal below pins the result: 10.23^2 * 64 =
  // 6697.79, rounded to 6698.
  EXPECT_EQ(ten.c1, std::llround(std::pow(0.01 * 1023, 2) * 64));
  EXPECT_EQ(ten.c2, std::llround(std::pow(0.03 * 1023, 2) * 64 * 63));
  EXPECT_EQ(ten.c1, 6698);
  EXPECT_EQ(quality::SsimConstantsFor(12).c1, std::llround(std::pow(0.01 * 4095, 2) * 64));
}

TEST(Simd16Kernels, GiveTheReferenceBitsOnPlanesOfManySizes) {
  struct Size {
    int stride, width, height;
  };
  // Widths are multiples of 8, as the kernels require, so the windows in a row are odd in number
  // and the last group is never full: width 24 gives 4 + 1, width 32 gives 4 + 3. Strides exceed
  // widths by up to 7 to exercise the right-hand columns. Width 0 or a height below 8 takes the
  // path without windows.
  std::vector<Size> sizes = {
      {8, 8, 8},     {9, 8, 8},      {16, 16, 8},    {17, 16, 11},  {24, 24, 13},    {31, 24, 15},
      {32, 32, 16},  {33, 32, 17},   {40, 40, 18},   {63, 56, 19},  {64, 64, 20},    {72, 72, 22},
      {100, 96, 24}, {136, 136, 31}, {257, 256, 34}, {360, 360, 8}, {1921, 1920, 9}, {7, 0, 8},
      {8, 8, 7},     {4, 0, 4},      {1, 0, 1},      {12, 8, 16},   {16, 16, 2}};
  std::mt19937 random(2424);
  std::uniform_int_distribution<int> side(1, 150);
  for (int i = 0; i < 60; ++i) {
    const int stride = side(random);
    // Clearing the low three bits rounds the stride down to a multiple of 8: 150 gives width 144,
    // and a stride below 8 gives 0.
    sizes.push_back({stride, stride & ~7, side(random)});
  }
  const auto all = quality::AvailableKernels();
  for (const int bitDepth : {10, 12}) {
    for (const Size& size : sizes) {
      for (Content content :
           {Content::kNoise, Content::kNearCopy, Content::kExtremes, Content::kCopy}) {
        // A few samples below the SSIM area and past the last whole row, as a plane has.
        const size_t length = static_cast<size_t>(size.stride) * size.height + 5;
        std::vector<uint16_t> a(length), b(length);
        FillPair(random, content, bitDepth, a, b);
        const PlaneResult reference = Measure(quality::ReferenceKernels(), a, b, size.stride,
                                              size.width, size.height, bitDepth);
        // A third computation, without blocks or masks, checks the reference itself before the
        // others are held to it. It covers all length samples, including the five extra ones.
        uint64_t naive = 0;
        for (size_t k = 0; k < length; ++k) {
          const int64_t d = static_cast<int64_t>(a[k]) - b[k];
          naive += static_cast<uint64_t>(d * d);
        }
        ASSERT_EQ(reference.sse, naive);
        for (const auto* kernels : all) {
          const PlaneResult fast =
              Measure(*kernels, a, b, size.stride, size.width, size.height, bitDepth);
          ASSERT_EQ(fast.sse, reference.sse)
              << kernels->name << " " << bitDepth << "-bit " << size.stride << "x" << size.height;
          // Exact equality holds only if an implementation adds its windows in the same order and
          // groups, because each single-precision addition rounds.
          ASSERT_EQ(DoubleBits(fast.ssim), DoubleBits(reference.ssim))
              << kernels->name << " " << bitDepth << "-bit " << size.stride << "x" << size.height
              << " content " << static_cast<int>(content);
        }
      }
    }
  }
}

TEST(Simd16Kernels, TakeOnlyTheLowBitsOfEachSample) {
  // Stray high bits (a file not quite of its format) are dropped alike by every implementation.
  std::mt19937 random(31);
  const int stride = 72, width = 72, height = 20;
  std::vector<uint16_t> a(static_cast<size_t>(stride) * height + 3), b(a.size());
  FillPair(random, Content::kNoise, 10, a, b);
  std::vector<uint16_t> dirtyA = a, dirtyB = b;
  for (size_t i = 0; i < a.size(); ++i) {
    // 0xFC00 covers the six bits above a 10-bit sample, so the OR leaves the low ten, and thus the
    // expected result, unchanged.
    dirtyA[i] = static_cast<uint16_t>(dirtyA[i] | (random() & 0xFC00));
    dirtyB[i] = static_cast<uint16_t>(dirtyB[i] | (random() & 0xFC00));
  }
  const PlaneResult clean = Measure(quality::ReferenceKernels(), a, b, stride, width, height, 10);
  // The list includes the reference, so its own masking is tested on the dirty samples too.
  for (const auto* kernels : quality::AvailableKernels()) {
    const PlaneResult dirty = Measure(*kernels, dirtyA, dirtyB, stride, width, height, 10);
    EXPECT_EQ(dirty.sse, clean.sse) << kernels->name;
    EXPECT_EQ(DoubleBits(dirty.ssim), DoubleBits(clean.ssim)) << kernels->name;
  }
}

// The mean SSIM of a plane, each 8x8 window (stepped by 4) summed straight from its samples,
// windows added in groups of four along a row (single precision) into a double-precision total,
// as the measurement defines.
double WindowByWindowSsim(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b,
                          int stride, int width, int height, int bitDepth) {
  const double peak = (1 << bitDepth) - 1;
  const double c1 = std::llround(std::pow(0.01 * peak, 2) * 64);
  const double c2 = std::llround(std::pow(0.03 * peak, 2) * 64 * 63);
  const int w4 = width / 4, h4 = height / 4;
  double total = 0.0;
  // Row y pairs block rows y - 1 and y, as the kernels pair current with previous, so the first
  // window row needs two block rows.
  for (int y = 1; y < h4; ++y) {
    for (int group = 0; group < w4 - 1; group += 4) {
      // The group sum must be a float: a double here would round differently and break the
      // bit-for-bit comparison.
      float sum = 0.0f;
      for (int x = group; x < w4 - 1 && x < group + 4; ++x) {
        int64_t s1 = 0, s2 = 0, ss = 0, s12 = 0;
        for (int row = 4 * (y - 1); row < 4 * (y - 1) + 8; ++row) {
          for (int col = 4 * x; col < 4 * x + 8; ++col) {
            const int64_t p = a[static_cast<size_t>(row) * stride + col];
            const int64_t q = b[static_cast<size_t>(row) * stride + col];
            s1 += p;
            s2 += q;
            ss += p * p + q * q;
            s12 += p * q;
          }
        }
        // At 12 bits a window sum is at most 64 * 4095 = 262,080, so these differences, like the
        // other factors below, stay far below 2^53 and are exact in double. Rounding starts at the
        // products, as in WindowSsim16.
        const double vars = static_cast<double>(64 * ss - s1 * s1 - s2 * s2);
        const double covar = static_cast<double>(64 * s12 - s1 * s2);
        const double num = (2.0 * s1 * s2 + c1) * (2 * covar + c2);
        const double den = (static_cast<double>(s1 * s1 + s2 * s2) + c1) * (vars + c2);
        sum += static_cast<float>(num / den);
      }
      total += sum;
    }
  }
  return total / static_cast<double>((w4 - 1) * (h4 - 1));
}

TEST(Ssim16Reference, MatchesWindowByWindowComputation) {
  std::mt19937 random(77);
  for (const int bitDepth : {10, 12}) {
    // These sizes give 3, 9 and 17 windows per row, that is, a lone partial group, then two and
    // four full groups followed by a single window.
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{16, 16}, {40, 24}, {72, 36}}) {
      std::vector<uint16_t> a(static_cast<size_t>(w) * h), b(a.size());
      FillPair(random, Content::kNearCopy, bitDepth, a, b);
      const PlaneResult reference = Measure(quality::ReferenceKernels(), a, b, w, w, h, bitDepth);
      EXPECT_EQ(DoubleBits(reference.ssim), DoubleBits(WindowByWindowSsim(a, b, w, w, h, bitDepth)))
          << bitDepth << "-bit " << w << "x" << h;
    }
  }
}

TEST(PsnrSsim16Run, MeasuresEachSamplingAtPeak1023WithChromaAtItsOwnSize) {
  testing_support::TempDir dir;
  const int w = 48, h = 32, frames = 3;
  std::mt19937 random(5);
  for (const char* name : {"yuv420p10le", "yuv422p10le", "yuv444p10le"}) {
    const FrameFormat& format = *FindFrameFormat(name);
    const FrameGeometry g = FrameLayout(format, w, h);
    // frameBytes counts bytes and a sample takes two, hence the halving here and for the plane
    // sizes and offsets below.
    std::vector<uint16_t> a(g.frameBytes / 2 * frames), b(a.size());
    FillPair(random, Content::kNearCopy, 10, a, b);
    testing_support::WriteFile(dir.File("a"),
                               std::string(reinterpret_cast<char*>(a.data()), a.size() * 2));
    testing_support::WriteFile(dir.File("b"),
                               std::string(reinterpret_cast<char*>(b.data()), b.size() * 2));
    PsnrSsim record;
    record.SetFormat(format);
    ASSERT_TRUE(record.Calculate(w, h, dir.File("a"), dir.File("b"))) << name;
    record.Close();
    ASSERT_EQ(record.FramesMeasured(), frames);
    for (int plane = 0; plane < 3; ++plane) {
      // Mean over the frames of 10 log10(1023^2 N / SSE), N the plane's own samples.
      const size_t samples = g.planes[plane].bytes / 2;
      double sum = 0;
      for (int f = 0; f < frames; ++f) {
        const size_t start = f * (g.frameBytes / 2) + g.planes[plane].offset / 2;
        double sse = 0;
        for (size_t k = start; k < start + samples; ++k) sse += std::pow(double(a[k]) - b[k], 2);
        // The logarithm is taken per frame and then averaged, which differs from the PSNR of the
        // pooled error. The sample count is the plane's own: using luma's for 4:2:0 chroma would
        // add about 6 dB.
        sum += 10 * std::log10(1023.0 * 1023.0 * samples / sse);
      }
      EXPECT_NEAR(record.GetPsnr()[plane], sum / frames, 1e-9) << name << " plane " << plane;
      // A loose bound suffices for steps of at most 6 in a range of 1023; the tests above check
      // exact SSIM values.
      EXPECT_GT(record.GetSsim()[plane], 0.9) << name << " plane " << plane;
    }
  }
}

TEST(PsnrSsim16Run, IdenticalFilesGiveInfinitePsnrAndSsimOne) {
  testing_support::TempDir dir;
  std::vector<uint16_t> a(64 * 32 * 3);
  std::mt19937 random(9);
  for (uint16_t& s : a) s = static_cast<uint16_t>(random() & 4095);
  testing_support::WriteFile(dir.File("a"),
                             std::string(reinterpret_cast<char*>(a.data()), a.size() * 2));
  PsnrSsim record;
  record.SetFormat(*FindFrameFormat("yuv444p12le"));
  ASSERT_TRUE(record.Calculate(64, 32, dir.File("a"), dir.File("a")));
  record.Close();
  for (int plane = 0; plane < 3; ++plane) {
    EXPECT_TRUE(std::isinf(record.GetPsnr()[plane]));
    // Exact equality is justified: with equal samples s1 = s2 and ss = 2 * s12, so vars equals 2 *
    // covar, numerator and denominator are the same number, and each window is exactly 1. The 15 *
    // 7 windows then sum to 105 and divide back to 1.
    EXPECT_EQ(record.GetSsim()[plane], 1.0);
  }
}

}  // namespace
