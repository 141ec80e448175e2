// MS-SSIM, XPSNR and CIEDE2000: every SIMD kernel against the reference bit for bit, MS-SSIM
// against an independent numpy/scipy implementation (CIEDE2000's own tests: ciede2000_test.cpp),
// XPSNR on cases whose weights are worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "quality/ciede2000.h"
#include "quality/ms_ssim.h"
#include "quality/psnr_ssim.h"
#include "quality/testing/metric_fixtures.h"
#include "quality/xpsnr.h"
#include "tests/test_support.h"

using namespace quality;

namespace {

using metric_fixtures::Bits;
using metric_fixtures::FrameBytes;
using metric_fixtures::NearCopy;
using metric_fixtures::RandomBytes;
using testing_support::TempDir;

// checkasm habit for XPSNR's kernels: every row kernel, both sample types, every length up to 70
// and some long ones, on random input (and on the extremes of 8-bit samples), the same sums.
template <typename Sample>
void ExpectRowKernelsAgree(const quality::XpsnrRowKernels<Sample>& ref,
                           const quality::XpsnrRowKernels<Sample>& k, int maxValue,
                           std::mt19937& random) {
  std::uniform_int_distribution<int> sample(0, maxValue);
  std::vector<int> lengths;
  for (int n = 1; n <= 70; ++n) lengths.push_back(n);
  for (int n : {255, 1023, 1910}) lengths.push_back(n);
  for (const int n : lengths) {
    const ptrdiff_t stride = 2 * n + 8;
    std::vector<Sample> rows(static_cast<size_t>(stride) * 8);
    const bool extreme = n % 7 == 0;  // 0 and the top value only: the largest high-pass values
    for (Sample& v : rows) {
      v = static_cast<Sample>(extreme ? (sample(random) % 2) * maxValue : sample(random));
    }
    const Sample* row = rows.data() + 3 * stride + 3;  // rows -3 .. 4 and columns -3 .. readable
    const Sample* p1 = row + stride;
    const Sample* p2 = row + 2 * stride;
    ASSERT_EQ(ref.spatial(row, stride, n), k.spatial(row, stride, n)) << "spatial n " << n;
    ASSERT_EQ(ref.spatialDown(row, stride, n / 2), k.spatialDown(row, stride, n / 2))
        << "spatialDown n " << n;
    for (int order = 0; order <= 2; ++order) {
      ASSERT_EQ(ref.temporal(row, p1, p2, order, n), k.temporal(row, p1, p2, order, n))
          << "temporal n " << n << " order " << order;
      ASSERT_EQ(ref.temporalDown(row, p1, p2, stride, order, n / 2),
                k.temporalDown(row, p1, p2, stride, order, n / 2))
          << "temporalDown n " << n << " order " << order;
    }
    ASSERT_EQ(ref.blockSse(row, p1, stride, n, 3), k.blockSse(row, p1, stride, n, 3))
        << "blockSse n " << n;
    // The row forms, cutting the row at blocks of 4 to 72 samples.
    const int block = 4 * (1 + n % 18);
    const int count = (n + block - 1) / block;
    const int from = n % 2 == 0 ? 2 : 1;
    const int to = n - (n >= from + 2 ? 2 : 0);
    std::vector<uint64_t> want(static_cast<size_t>(count) + 1, 7), got(want);
    ref.spatialRow(row, stride, from, to, block, want.data());
    k.spatialRow(row, stride, from, to, block, got.data());
    ref.spatialDownRow(row, stride, 2, 2 + 2 * ((n - 2) / 2), block, want.data());
    k.spatialDownRow(row, stride, 2, 2 + 2 * ((n - 2) / 2), block, got.data());
    ASSERT_EQ(want, got) << "spatial rows n " << n;
    for (int order = 0; order <= 2; ++order) {
      ref.temporalRow(row, p1, p2, order, n, block, want.data());
      k.temporalRow(row, p1, p2, order, n, block, got.data());
      ref.temporalDownRow(row, p1, p2, stride, order, n & ~1, block, want.data());
      k.temporalDownRow(row, p1, p2, stride, order, n & ~1, block, got.data());
    }
    ref.sseRow(row, p1, n, block, want.data());
    k.sseRow(row, p1, n, block, got.data());
    ASSERT_EQ(want, got) << "temporal and error rows n " << n;
  }
}

std::vector<const quality::XpsnrKernels*> SimdXpsnrKernels() {
  std::vector<const quality::XpsnrKernels*> all = quality::AvailableXpsnrKernels();
  return std::vector<const quality::XpsnrKernels*>(all.begin() + 1, all.end());
}

TEST(XpsnrKernels, RowKernelsGiveTheReferenceSums) {
  const quality::XpsnrKernels& ref = quality::ReferenceXpsnrKernels();
  std::mt19937 random(7);
  for (const quality::XpsnrKernels* k : SimdXpsnrKernels()) {
    SCOPED_TRACE(k->name);
    ExpectRowKernelsAgree(ref.eight, k->eight, 255, random);
    ExpectRowKernelsAgree(ref.sixteen, k->sixteen, 65535, random);
    ExpectRowKernelsAgree(ref.sixteen, k->sixteen, 1023, random);
  }
}

// Whole pictures of random even sizes, both sides of the smoothing limit and the 2x2-group
// path above 2048x1152: every implementation, the same bits.
TEST(XpsnrKernels, WholePicturesGiveTheReferenceBits) {
  std::mt19937 random(11);
  std::uniform_int_distribution<int> side(1, 200);
  struct Size {
    int width, height;
  };
  std::vector<Size> sizes = {{2050, 1154}, {704, 480}, {640, 480}};
  for (int round = 0; round < 5; ++round) sizes.push_back({2 * side(random), 2 * side(random)});
  const quality::XpsnrKernels& ref = quality::ReferenceXpsnrKernels();
  for (size_t i = 0; i < sizes.size(); ++i) {
    const int width = sizes[i].width, height = sizes[i].height;
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    const std::vector<uint8_t> source = RandomBytes(random, FrameBytes(width, height));
    const std::vector<uint8_t> decoded = NearCopy(random, source, 20);
    const std::vector<uint8_t> before = NearCopy(random, source, 60);
    XpsnrSettings settings;
    settings.width = width;
    settings.height = height;
    settings.temporalOrder = 1 + static_cast<int>(i % 2);
    XpsnrScratch scratch;
    double want[3];
    ASSERT_TRUE(MeasureXpsnr(settings, source.data(), decoded.data(), before.data(), nullptr, ref,
                             scratch, want));
    for (const quality::XpsnrKernels* k : SimdXpsnrKernels()) {
      double got[3];
      ASSERT_TRUE(MeasureXpsnr(settings, source.data(), decoded.data(), before.data(), nullptr, *k,
                               scratch, got));
      for (int p = 0; p < 3; ++p) EXPECT_EQ(Bits(want[p]), Bits(got[p])) << k->name;
    }
  }
}

std::vector<uint8_t> UniformFrame(int width, int height, int y, int u, int v) {
  std::vector<uint8_t> frame(FrameBytes(width, height));
  const size_t luma = static_cast<size_t>(width) * height;
  std::memset(frame.data(), y, luma);
  std::memset(frame.data() + luma, u, luma / 4);
  std::memset(frame.data() + luma + luma / 4, v, luma / 4);
  return frame;
}

// ---- XPSNR ----

XpsnrSettings Settings(int width, int height, int order, int bitDepth = 8) {
  XpsnrSettings s;
  s.width = width;
  s.height = height;
  s.temporalOrder = order;
  s.bitDepth = bitDepth;
  return s;
}

// sqrt(a_pic) = sqrt(16 x 2^(2 BD - 9) / sqrt(W H / (3840 x 2160))).
double RootPictureActivity(int width, int height, int bitDepth) {
  const double ratio = static_cast<double>(width) * height / (3840.0 * 2160.0);
  return std::sqrt(16.0 * std::ldexp(1.0, 2 * bitDepth - 9) / std::sqrt(ratio));
}

// 10 log10(samples x 255^2 / D) for one plane.
double Db(double d, double samples) { return 10.0 * std::log10(samples * 255.0 * 255.0 / d); }

TEST(Xpsnr, BlockSizeAndTemporalOrderFollowThePictureAndTheFrameRate) {
  EXPECT_EQ(XpsnrBlockSize(3840, 2160), 128);
  EXPECT_EQ(XpsnrBlockSize(1920, 1080), 64);
  EXPECT_EQ(XpsnrBlockSize(1280, 720), 44);  // 4 x floor(10.67 + 0.5): a multiple of 4, not 43
  EXPECT_EQ(XpsnrBlockSize(704, 480), 24);
  EXPECT_EQ(XpsnrBlockSize(46, 46), 4);
  EXPECT_EQ(XpsnrBlockSize(44, 44), 0);  // fewer than 2025 samples: not weighed
  EXPECT_EQ(XpsnrTemporalOrder(30), 1);
  EXPECT_EQ(XpsnrTemporalOrder(32), 1);
  EXPECT_EQ(XpsnrTemporalOrder(33), 2);
  EXPECT_EQ(XpsnrTemporalOrder(60), 2);
  EXPECT_EQ(XpsnrTemporalOrder(30000, 1001), 1);
  EXPECT_EQ(XpsnrTemporalOrder(60000, 1001), 2);
  EXPECT_EQ(XpsnrTemporalOrder(65, 2), 1);  // 32.5: the whole part counts
  EXPECT_FALSE(XpsnrDownsampled(2048, 1152));
  EXPECT_TRUE(XpsnrDownsampled(3840, 2160));
}

TEST(Xpsnr, IdenticalFramesAreInfinite) {
  std::mt19937 random(1);
  for (const int width : {96, 2050}) {
    const int height = width == 96 ? 64 : 1154;
    const std::vector<uint8_t> frame = RandomBytes(random, FrameBytes(width, height));
    XpsnrScratch scratch;
    double d[3];
    ASSERT_TRUE(MeasureXpsnr(Settings(width, height, 2), frame.data(), frame.data(), nullptr,
                             nullptr, quality::ActiveXpsnrKernels(), scratch, d));
    for (int p = 0; p < 3; ++p) {
      EXPECT_EQ(d[p], 0.0);
      EXPECT_EQ(XpsnrFromWeightedSse(d[p], 96 * 64, 8), std::numeric_limits<double>::infinity());
      EXPECT_EQ(XpsnrPooled({d[p], d[p]}, 96 * 64, 8), std::numeric_limits<double>::infinity());
    }
  }
}

// A flat source the same as the frame before: no activity, every block at the floor 2^(8-6) = 4,
// weight 1/4. A constant offset of 3 in every plane: D = sqrt(a_pic) x 9 x samples / 4, rounded.
// The first frame of a clip is measured against black: its temporal term is 2 x 100 = 200.
TEST(Xpsnr, ConstantOffsetOnAFlatPictureWeighsAsTheFloorActivity) {
  const int width = 256, height = 144;  // 8x8 blocks
  const std::vector<uint8_t> source = UniformFrame(width, height, 100, 128, 128);
  const std::vector<uint8_t> decoded = UniformFrame(width, height, 103, 131, 125);
  const double root = RootPictureActivity(width, height, 8);
  const double samples[3] = {width * height, width * height / 4, width * height / 4};
  XpsnrScratch scratch;
  double d[3];
  ASSERT_TRUE(MeasureXpsnr(Settings(width, height, 1), source.data(), decoded.data(), source.data(),
                           nullptr, quality::ActiveXpsnrKernels(), scratch, d));
  for (int p = 0; p < 3; ++p) {
    EXPECT_EQ(d[p], std::floor(9.0 * samples[p] / 4 * root + 0.5)) << p;
    EXPECT_NEAR(XpsnrFromWeightedSse(d[p], static_cast<uint64_t>(samples[p]), 8),
                Db(9.0 * samples[p] / 4 * root, samples[p]), 1e-6);
  }
  ASSERT_TRUE(MeasureXpsnr(Settings(width, height, 1), source.data(), decoded.data(), nullptr,
                           nullptr, quality::ActiveXpsnrKernels(), scratch, d));
  EXPECT_NEAR(d[0], 9.0 * samples[0] / 200 * root, 0.5);
}

// Vertical stripes 120/136 in the upper half, 128 below (a block boundary between): inside the
// picture's border the high-pass is |12 x 136 - 2 x (2 x 120 + 2 x 136) - 4 x 120| = 128 at every
// stripe sample (its row above or below may be the flat 128, the mean of the two: the same), 0 in
// the flat part. Upper blocks weigh 1/128, lower ones 1/4 (the floor). A noise pattern of +-1 in
// the luma, +-2 in the chroma costs 1 or 4 per sample.
TEST(Xpsnr, StripesAndFlatAreWeightedByTheirHandWorkedActivity) {
  const int width = 256, height = 144;  // 8x8 blocks; the stripes end at row 72 = 9 x 8
  std::vector<uint8_t> source = UniformFrame(width, height, 128, 128, 128);
  for (int y = 0; y < height / 2; ++y) {
    for (int x = 0; x < width; ++x) source[y * width + x] = x % 2 == 0 ? 136 : 120;
  }
  std::vector<uint8_t> decoded = source;
  for (size_t i = 0; i < decoded.size(); ++i) {
    const int step = i < static_cast<size_t>(width) * height ? 1 : 2;
    decoded[i] = static_cast<uint8_t>(decoded[i] + ((i / 3 + i / 7) % 2 ? step : -step));
  }
  XpsnrScratch scratch;
  double d[3];
  ASSERT_TRUE(MeasureXpsnr(Settings(width, height, 1), source.data(), decoded.data(), source.data(),
                           nullptr, quality::ActiveXpsnrKernels(), scratch, d));
  const double root = RootPictureActivity(width, height, 8);
  const double half = width * height / 2.0;
  EXPECT_NEAR(d[0], std::floor((half / 128 + half / 4) * root + 0.5), 0.5);
  EXPECT_NEAR(d[1], std::floor(4 * (half / 4 / 128 + half / 4 / 4) * root + 0.5), 0.5);
}

// The same stripes above 2048x1152, where the 6x6 high-pass runs on 2x2 groups: stripes of two
// columns 136 and two 120 give |f| = 32 x 16 = 512 per group, 128 per sample; and at 10 bits
// (samples x 4) through the two-byte form, 512 per sample with the floor at 16.
TEST(Xpsnr, StripesAboveTheDownsamplingLimitKeepTheirActivity) {
  const int width = 2304, height = 1296;
  ASSERT_TRUE(XpsnrDownsampled(width, height));
  std::vector<uint8_t> source = UniformFrame(width, height, 0, 128, 128);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) source[y * width + x] = x % 4 < 2 ? 136 : 120;
  }
  std::vector<uint8_t> decoded = source;
  for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) decoded[i] += 3;
  XpsnrScratch scratch;
  double d[3];
  ASSERT_TRUE(MeasureXpsnr(Settings(width, height, 1), source.data(), decoded.data(), source.data(),
                           nullptr, quality::ActiveXpsnrKernels(), scratch, d));
  const double samples = static_cast<double>(width) * height;
  EXPECT_EQ(d[0], std::floor(9.0 * samples / 128 * RootPictureActivity(width, height, 8) + 0.5));
  EXPECT_EQ(d[1], 0.0);

  std::vector<uint16_t> source16(source.begin(), source.end());
  std::vector<uint16_t> decoded16(decoded.begin(), decoded.end());
  for (uint16_t& v : source16) v = static_cast<uint16_t>(v * 4);
  for (uint16_t& v : decoded16) v = static_cast<uint16_t>(v * 4);
  ASSERT_TRUE(MeasureXpsnr16(Settings(width, height, 1, 10), source16.data(), decoded16.data(),
                             source16.data(), nullptr, quality::ActiveXpsnrKernels(), scratch, d));
  EXPECT_EQ(d[0], std::floor(144.0 * samples / 512 * RootPictureActivity(width, height, 10) + 0.5));
}

// The block size decides which samples share a weight: at 1280x720 the frame before differs by 40
// in the first 44 columns only, so exactly the first block column has the temporal activity
// 2 x 40 = 80 (43-wide blocks would put column 43 into the second column of blocks).
TEST(Xpsnr, TheBlockSizeAt720pIs44) {
  const int width = 1280, height = 720;
  const std::vector<uint8_t> source = UniformFrame(width, height, 100, 128, 128);
  std::vector<uint8_t> before = source;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < 44; ++x) before[y * width + x] = 60;
  }
  std::vector<uint8_t> decoded = source;
  for (int i = 0; i < width * height; ++i) decoded[i] = 103;
  XpsnrScratch scratch;
  double d[3];
  ASSERT_TRUE(MeasureXpsnr(Settings(width, height, 1), source.data(), decoded.data(), before.data(),
                           nullptr, quality::ActiveXpsnrKernels(), scratch, d));
  const double active = 44.0 * height;
  const double want = (9.0 * active / 80 + 9.0 * (width * height - active) / 4) *
                      RootPictureActivity(width, height, 8);
  EXPECT_NEAR(d[0], want, 1.0);
}

// Up to 640x480 a block weighing more than all its neighbours (left, right, above) is lowered to
// the largest of theirs. A flat picture whose frame before differs by 50 everywhere but in one
// block: that block alone is at the floor (weight 1/4), the rest at 2 x 50 = 100 (1/100). With an
// offset of 3 everywhere, D counts that block at 1/100 at 256x144 and at 1/4 at 704x480.
TEST(Xpsnr, SmallPicturesSmoothTheWeights) {
  for (const int width : {256, 704}) {
    const int height = width == 256 ? 144 : 480;
    const int block = XpsnrBlockSize(width, height);
    const std::vector<uint8_t> source = UniformFrame(width, height, 100, 128, 128);
    std::vector<uint8_t> before = UniformFrame(width, height, 50, 128, 128);
    for (int y = 4 * block; y < 5 * block; ++y) {
      for (int x = 5 * block; x < 6 * block; ++x) before[y * width + x] = 100;
    }
    std::vector<uint8_t> decoded = source;
    for (int i = 0; i < width * height; ++i) decoded[i] = 103;
    XpsnrScratch scratch;
    double d[3];
    ASSERT_TRUE(MeasureXpsnr(Settings(width, height, 1), source.data(), decoded.data(),
                             before.data(), nullptr, quality::ActiveXpsnrKernels(), scratch, d));
    const double one = 9.0 * block * block;
    const double lone = width == 256 ? one / 100 : one / 4;
    const double want = (9.0 * (width * height - block * block) / 100 + lone) *
                        RootPictureActivity(width, height, 8);
    EXPECT_NEAR(d[0], want, 1.0) << width;
  }
}

// Flat frames 100, 140, 150 (no spatial activity), decoded 152 (error 2, 4 per sample). First
// order at 150 after 140: 2 x 10 = 20; second order: 2 x |150 - 280 + 100| = 60; first order at
// 140 after 100: 80. D = sqrt(a_pic) x 4 x samples / activity.
TEST(Xpsnr, TemporalActivityOfFlatFramesIsWorkedByHand) {
  const int width = 96, height = 64;
  const std::vector<uint8_t> f0 = UniformFrame(width, height, 100, 128, 128);
  const std::vector<uint8_t> f1 = UniformFrame(width, height, 140, 128, 128);
  const std::vector<uint8_t> f2 = UniformFrame(width, height, 150, 128, 128);
  const std::vector<uint8_t> d2 = UniformFrame(width, height, 152, 128, 128);
  const double root = RootPictureActivity(width, height, 8);
  const double error = 4.0 * width * height;
  XpsnrScratch scratch;
  double d[3];
  ASSERT_TRUE(MeasureXpsnr(Settings(width, height, 1), f2.data(), d2.data(), f1.data(), f0.data(),
                           quality::ActiveXpsnrKernels(), scratch, d));
  EXPECT_NEAR(d[0], error / 20 * root, 0.5);
  ASSERT_TRUE(MeasureXpsnr(Settings(width, height, 2), f2.data(), d2.data(), f1.data(), f0.data(),
                           quality::ActiveXpsnrKernels(), scratch, d));
  EXPECT_NEAR(d[0], error / 60 * root, 0.5);
  ASSERT_TRUE(MeasureXpsnr(Settings(width, height, 1), f1.data(), d2.data(), f0.data(), nullptr,
                           quality::ActiveXpsnrKernels(), scratch, d));
  EXPECT_NEAR(d[0], 144.0 * width * height / 80 * root, 0.5);
}

TEST(Xpsnr, PoolsTheFramesRootMeanSquared) {
  const double peak = 255.0 * 255.0;
  // sqrt(D) of 10 and 20 average 15.
  EXPECT_NEAR(XpsnrPooled({100.0, 400.0}, 10, 8), 10.0 * std::log10(10 * peak / 225.0), 1e-12);
  EXPECT_NEAR(XpsnrFromWeightedSse(400.0, 10, 8), 10.0 * std::log10(10 * peak / 400.0), 1e-12);
  // A frame with no error counts as 0 in the mean; below 1 per frame the value is infinite.
  EXPECT_NEAR(XpsnrPooled({0.0, 4.0}, 10, 8), 10.0 * std::log10(10 * peak), 1e-12);
  EXPECT_EQ(XpsnrPooled({0.0, 1.0}, 10, 8), std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(XpsnrPooled({}, 10, 8)));
  EXPECT_EQ(XpsnrCombined(40, 46, 52), 43);
}

TEST(Xpsnr, RefusesPicturesItCannotMeasure) {
  const std::vector<uint8_t> frame(FrameBytes(98, 66), 0);
  XpsnrScratch scratch;
  double d[3];
  EXPECT_FALSE(MeasureXpsnr(Settings(97, 64, 1), frame.data(), frame.data(), nullptr, nullptr,
                            quality::ActiveXpsnrKernels(), scratch, d));
  EXPECT_FALSE(MeasureXpsnr(Settings(96, 64, 1, 10), frame.data(), frame.data(), nullptr, nullptr,
                            quality::ActiveXpsnrKernels(), scratch, d));
  const std::vector<uint16_t> frame16(FrameBytes(96, 64), 0);
  EXPECT_FALSE(MeasureXpsnr16(Settings(96, 64, 1, 17), frame16.data(), frame16.data(), nullptr,
                              nullptr, quality::ActiveXpsnrKernels(), scratch, d));
  EXPECT_TRUE(MeasureXpsnr16(Settings(96, 64, 1, 12), frame16.data(), frame16.data(), nullptr,
                             nullptr, quality::ActiveXpsnrKernels(), scratch, d));
}

// Tiny pictures (fewer than 2025 samples) are not weighed: D is the plain squared error.
TEST(Xpsnr, TinyPicturesGiveThePlainPsnr) {
  const std::vector<uint8_t> source = UniformFrame(40, 40, 100, 128, 128);
  const std::vector<uint8_t> decoded = UniformFrame(40, 40, 102, 129, 128);
  XpsnrScratch scratch;
  double d[3];
  ASSERT_TRUE(MeasureXpsnr(Settings(40, 40, 1), source.data(), decoded.data(), nullptr, nullptr,
                           quality::ActiveXpsnrKernels(), scratch, d));
  EXPECT_EQ(d[0], 4.0 * 1600);
  EXPECT_EQ(d[1], 400.0);
  EXPECT_EQ(d[2], 0.0);
}

// ---- In the frame workers' pass ----

// The workers measure frames out of order; XPSNR's earlier frames and every sum must not notice.
TEST(ExtraMetrics, PsnrSsimRunGivesTheSameBitsWithAnyNumberOfWorkers) {
  const int width = 352, height = 288, count = 7;
  TempDir dir;
  const std::string source = dir.File("source.yuv");
  ASSERT_TRUE(testing_support::MakeTestSourceClip(source, width, height, count));
  const std::string bytes = testing_support::ReadFile(source);
  std::mt19937 random(29);
  const std::vector<uint8_t> original(bytes.begin(), bytes.end());
  const std::vector<uint8_t> noisy = NearCopy(random, original, 6);
  testing_support::WriteFile(dir.File("decoded.yuv"), std::string(noisy.begin(), noisy.end()));
  ExtraMetrics extra;
  extra.metrics = metric::kAllExtraMetrics;
  extra.fps = 50;  // second-order temporal term: two frames back
  std::vector<FrameQuality> runs[2];
  double pooled[2][6];
  const int workers[2] = {1, 5};
  for (int r = 0; r < 2; ++r) {
    PsnrSsim measure;
    measure.SetWorkers(workers[r]);
    measure.SetExtraMetrics(extra);
    measure.KeepFrames(true);
    ASSERT_TRUE(measure.Calculate(width, height, source, dir.File("decoded.yuv")));
    measure.Close();
    runs[r] = measure.Frames();
    pooled[r][0] = measure.GetExtraValues()[metric::RowValueAt("msSsim")];
    pooled[r][1] = measure.GetExtraValues()[metric::RowValueAt("ciede2000")];
    for (int p = 0; p < 4; ++p)
      pooled[r][2 + p] = measure.GetExtraValues()[metric::RowValueAt("xpsnr.y") + p];
  }
  ASSERT_EQ(runs[0].size(), static_cast<size_t>(count));
  ASSERT_EQ(runs[1].size(), static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    EXPECT_EQ(Bits(runs[0][i].extra[metric::FrameValueAt("ms_ssim")]),
              Bits(runs[1][i].extra[metric::FrameValueAt("ms_ssim")]))
        << i;
    EXPECT_EQ(Bits(runs[0][i].extra[metric::FrameValueAt("ciede2000")]),
              Bits(runs[1][i].extra[metric::FrameValueAt("ciede2000")]))
        << i;
    for (int p = 0; p < 3; ++p)
      EXPECT_EQ(Bits(runs[0][i].extra[metric::FrameValueAt(".sse_y") + p]),
                Bits(runs[1][i].extra[metric::FrameValueAt(".sse_y") + p]));
  }
  for (int v = 0; v < 6; ++v) EXPECT_EQ(Bits(pooled[0][v]), Bits(pooled[1][v])) << v;

  // Frame 3 as the units give it directly, with frames 2 and 1 before it.
  const size_t frame = FrameBytes(width, height);
  XpsnrSettings settings = Settings(width, height, 2);
  XpsnrScratch scratch;
  double d[3];
  ASSERT_TRUE(MeasureXpsnr(settings, original.data() + 3 * frame, noisy.data() + 3 * frame,
                           original.data() + 2 * frame, original.data() + frame,
                           quality::ReferenceXpsnrKernels(), scratch, d));
  for (int p = 0; p < 3; ++p)
    EXPECT_EQ(Bits(d[p]), Bits(runs[0][3].extra[metric::FrameValueAt(".sse_y") + p]));
  EXPECT_EQ(runs[0][3].extra[metric::FrameValueAt("xpsnr")],
            XpsnrCombined(runs[0][3].extra[metric::FrameValueAt("xpsnr_y") + 0],
                          runs[0][3].extra[metric::FrameValueAt("xpsnr_y") + 1],
                          runs[0][3].extra[metric::FrameValueAt("xpsnr_y") + 2]));
  EXPECT_FALSE(std::isnan(runs[0][3].extra[metric::FrameValueAt("xpsnr")]));
  MsSsimScratch msScratch;
  double ms = 0.0;
  ASSERT_TRUE(MeasureMsSsim(original.data() + 3 * frame, noisy.data() + 3 * frame, width, width,
                            height, 8, quality::ReferenceMsSsimKernels(), msScratch, &ms));
  EXPECT_EQ(Bits(ms), Bits(runs[0][3].extra[metric::FrameValueAt("ms_ssim")]));
  EXPECT_EQ(Bits(FrameCiede2000Reference(width, height, original.data() + 3 * frame,
                                         noisy.data() + 3 * frame, ColourSettings())),
            Bits(runs[0][3].extra[metric::FrameValueAt("ciede2000")]));
  EXPECT_GT(pooled[0][0], 0.9);
  EXPECT_LT(pooled[0][0], 1.0);
  EXPECT_GT(pooled[0][1], 0.0);
}

}  // namespace

namespace {

// Every extra metric of the table has its measurer, whole; PSNR and SSIM have none (PsnrSsim
// measures them itself). A row added without a measurer fails here.
TEST(ExtraMetrics, EveryRowOfTheTableHasItsMeasurer) {
  for (int m = 0; m < metric::kMetricCount; ++m) {
    SCOPED_TRACE(metric::kMetrics[m].name);
    const quality::Measurer* measurer = quality::MeasurerOf(m);
    if (metric::kMetrics[m].bit == 0) {
      EXPECT_EQ(measurer, nullptr);
      continue;
    }
    ASSERT_NE(measurer, nullptr);
    EXPECT_STREQ(measurer->name, metric::kMetrics[m].name);
    EXPECT_NE(measurer->newWork, nullptr);
    EXPECT_NE(measurer->measure, nullptr);
    EXPECT_NE(measurer->pool, nullptr);
    EXPECT_NE(measurer->print, nullptr);
  }
}

}  // namespace
