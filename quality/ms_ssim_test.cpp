// MS-SSIM: every SIMD kernel against the reference bit for bit, whole pictures (8-bit and 16-bit
// samples) against the reference bit for bit, and against an independent numpy/scipy
// implementation of the definition.
#include "quality/ms_ssim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "quality/ms_ssim_kernels.h"
#include "quality/testing/metric_fixtures.h"
// The comparisons with the numpy/scipy script need a Python and files; the 32-bit Windows build
// runs the rest (its doubles must give the same bits there too).
#ifdef ZR_MS_SSIM_REFERENCE
#include "tests/test_support.h"
#endif

using namespace quality;

namespace {

using metric_fixtures::Bits;
using metric_fixtures::FrameBytes;
using quality::MsSsimKernels;

// Random samples below 2^bitDepth.
template <typename T>
std::vector<T> RandomSamples(std::mt19937& random, size_t count, int bitDepth) {
  std::vector<T> samples(count);
  std::uniform_int_distribution<int> sample(0, (1 << bitDepth) - 1);
  for (T& s : samples) s = static_cast<T>(sample(random));
  return samples;
}

// A copy of samples with small random changes, like a decoded picture.
template <typename T>
std::vector<T> NearCopy(std::mt19937& random, const std::vector<T>& samples, int spread,
                        int bitDepth) {
  std::uniform_int_distribution<int> step(-spread, spread);
  const int peak = (1 << bitDepth) - 1;
  std::vector<T> copy(samples);
  for (T& s : copy) s = static_cast<T>(std::min(peak, std::max(0, s + step(random))));
  return copy;
}

std::vector<const MsSsimKernels*> SimdKernels() {
  std::vector<const MsSsimKernels*> all = quality::AvailableMsSsimKernels();
  return std::vector<const MsSsimKernels*>(all.begin() + 1, all.end());
}

template <typename T>
void ExpectSameBits(const std::vector<T>& want, const std::vector<T>& got, const char* what,
                    int n) {
  ASSERT_EQ(want.size(), got.size());
  for (size_t i = 0; i < want.size(); ++i) {
    ASSERT_EQ(Bits(want[i]), Bits(got[i])) << what << " n " << n << " at " << i;
  }
}

// checkasm habit: every kernel at every length up to 70 and some long ones, on random input at
// the largest sample values there are (16-bit, and the later scales' quarter steps).
TEST(MsSsimKernels, EveryKernelGivesTheReferenceBits) {
  const MsSsimKernels& ref = quality::ReferenceMsSsimKernels();
  std::mt19937 random(7);
  std::uniform_int_distribution<int> quarters(0, 4 * 65535);
  std::uniform_real_distribution<float> value(-65536.0f, 65536.0f);
  std::vector<int> lengths;
  for (int n = 1; n <= 70; ++n) lengths.push_back(n);
  for (int n : {255, 1023, 1910, 4099}) lengths.push_back(n);
  for (const MsSsimKernels* k : SimdKernels()) {
    SCOPED_TRACE(k->name);
    for (const int n : lengths) {
      const size_t maps = quality::kMsSsimMaps * static_cast<size_t>(n);
      const std::vector<uint8_t> a8 = RandomSamples<uint8_t>(random, 2 * n, 8);
      const std::vector<uint8_t> b8 = RandomSamples<uint8_t>(random, 2 * n, 8);
      const std::vector<uint16_t> a16 = RandomSamples<uint16_t>(random, 2 * n, 16);
      const std::vector<uint16_t> b16 = RandomSamples<uint16_t>(random, 2 * n, 16);
      // The later scales' samples: quarter steps (and finer ones) up to 2^16.
      std::vector<float> aF(2 * n), bF(2 * n);
      for (float& v : aF) v = static_cast<float>(quarters(random) * 0.25);
      for (float& v : bF) v = static_cast<float>(quarters(random) / 256.0);
      std::vector<float> want(maps), got(maps);
      ref.prepare8(a8.data(), b8.data(), n, 256.0f, -3.0f, want.data(), n);
      k->prepare8(a8.data(), b8.data(), n, 256.0f, -3.0f, got.data(), n);
      ExpectSameBits(want, got, "prepare8", n);
      ref.prepare16(a16.data(), b16.data(), n, 65536.0f, 100.0f, want.data(), n);
      k->prepare16(a16.data(), b16.data(), n, 65536.0f, 100.0f, got.data(), n);
      ExpectSameBits(want, got, "prepare16", n);
      ref.prepareF32(aF.data(), bF.data(), n, 65536.0f, 100.0f, want.data(), n);
      k->prepareF32(aF.data(), bF.data(), n, 65536.0f, 100.0f, got.data(), n);
      ExpectSameBits(want, got, "prepareF32", n);

      std::vector<float> half(n), halfGot(n);
      ref.halve8(a8.data(), b8.data(), n, half.data());
      k->halve8(a8.data(), b8.data(), n, halfGot.data());
      ExpectSameBits(half, halfGot, "halve8", n);
      ref.halve16(a16.data(), b16.data(), n, half.data());
      k->halve16(a16.data(), b16.data(), n, halfGot.data());
      ExpectSameBits(half, halfGot, "halve16", n);
      ref.halveF32(aF.data(), bF.data(), n, half.data());
      k->halveF32(aF.data(), bF.data(), n, halfGot.data());
      ExpectSameBits(half, halfGot, "halveF32", n);

      // The horizontal pass: four maps of n + 10 values at a stride larger than that.
      const ptrdiff_t inStride = n + 13;
      std::vector<float> in(quality::kMsSsimMaps * static_cast<size_t>(inStride));
      for (float& v : in) v = value(random) * value(random);
      ref.row(in.data(), inStride, n, want.data(), n);
      k->row(in.data(), inStride, n, got.data(), n);
      ExpectSameBits(want, got, "row", n);

      // The vertical pass with the terms: eleven rows of four maps that make sensible moments
      // (second moments above the squared means) and some that do not; running sums from
      // non-zero values.
      const ptrdiff_t mapStride = n + 5;
      std::vector<std::vector<float>> rows(11, std::vector<float>(4 * mapStride));
      const float* rowPointers[11];
      std::uniform_real_distribution<float> mean(-65536.0f, 65536.0f), spread(-3000.0f, 3000.0f);
      for (int r = 0; r < 11; ++r) {
        for (int x = 0; x < n; ++x) {
          const float mu = mean(random), mv = mean(random) / 64;
          rows[r][x] = mu;
          rows[r][mapStride + x] = mv;
          rows[r][2 * mapStride + x] = mu * mu + std::abs(spread(random)) * 1000;
          rows[r][3 * mapStride + x] = mv * mv + spread(random) * 10;
        }
        rowPointers[r] = rows[r].data();
      }
      std::vector<double> wantSums = {1, 2, 3, 4}, gotSums = wantSums;
      for (const float c : {6.5025f, 58.5225f * 4096}) {
        for (const float offset : {256.0f, 65536.0f}) {
          ref.columnCs(rowPointers, mapStride, n, c, 9 * c, offset, offset / 64, wantSums.data());
          k->columnCs(rowPointers, mapStride, n, c, 9 * c, offset, offset / 64, gotSums.data());
          ExpectSameBits(wantSums, gotSums, "columnCs", n);
          ref.columnSsim(rowPointers, mapStride, n, c, 9 * c, offset, offset / 64, wantSums.data());
          k->columnSsim(rowPointers, mapStride, n, c, 9 * c, offset, offset / 64, gotSums.data());
          ExpectSameBits(wantSums, gotSums, "columnSsim", n);
        }
      }
    }
  }
}

template <typename T>
bool Measure(const std::vector<T>& a, const std::vector<T>& b, int width, int height, int bitDepth,
             const MsSsimKernels& k, MsSsimScratch& scratch, double* value);
template <>
bool Measure(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int width, int height,
             int bitDepth, const MsSsimKernels& k, MsSsimScratch& scratch, double* value) {
  return MeasureMsSsim(a.data(), b.data(), width, width, height, bitDepth, k, scratch, value);
}
template <>
bool Measure(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b, int width, int height,
             int bitDepth, const MsSsimKernels& k, MsSsimScratch& scratch, double* value) {
  return MeasureMsSsim16(a.data(), b.data(), width, width, height, bitDepth, k, scratch, value);
}

// Whole pictures of random sizes, odd ones among them, 8-bit and 10- to 16-bit: every
// implementation, the same bits, with one scratch area for all sizes.
TEST(MsSsim, EveryImplementationGivesTheReferenceBitsAtRandomSizes) {
  std::mt19937 random(11);
  std::uniform_int_distribution<int> side(kMsSsimMinSide, 300);
  const MsSsimKernels& ref = quality::ReferenceMsSsimKernels();
  MsSsimScratch scratch;
  for (int round = 0; round < 8; ++round) {
    const int width = side(random);
    const int height = side(random);
    const int bitDepth = round % 2 == 0 ? 8 : 10 + round % 7;
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + " bit depth " +
                 std::to_string(bitDepth));
    const size_t count = static_cast<size_t>(width) * height;
    double want = 0.0;
    std::vector<double> got;
    for (const MsSsimKernels* k : SimdKernels()) {
      double value = 0.0;
      if (bitDepth == 8) {
        const std::vector<uint8_t> a = RandomSamples<uint8_t>(random, count, 8);
        const std::vector<uint8_t> b = NearCopy(random, a, 20, 8);
        ASSERT_TRUE(Measure(a, b, width, height, 8, ref, scratch, &want));
        ASSERT_TRUE(Measure(a, b, width, height, 8, *k, scratch, &value));
      } else {
        const std::vector<uint16_t> a = RandomSamples<uint16_t>(random, count, bitDepth);
        const std::vector<uint16_t> b = NearCopy(random, a, 20 << (bitDepth - 8), bitDepth);
        ASSERT_TRUE(Measure(a, b, width, height, bitDepth, ref, scratch, &want));
        ASSERT_TRUE(Measure(a, b, width, height, bitDepth, *k, scratch, &value));
      }
      EXPECT_EQ(Bits(want), Bits(value)) << k->name;
      EXPECT_GT(value, 0.0);
      EXPECT_LT(value, 1.0);
    }
  }
}

// 8-bit samples given to the 16-bit entry point with bit depth 8 are the same measurement.
TEST(MsSsim, SixteenBitEntryWithEightBitSamplesGivesTheEightBitBits) {
  std::mt19937 random(13);
  const int width = 211, height = 190;
  const std::vector<uint8_t> a = RandomSamples<uint8_t>(random, width * height, 8);
  const std::vector<uint8_t> b = NearCopy(random, a, 30, 8);
  const std::vector<uint16_t> a16(a.begin(), a.end()), b16(b.begin(), b.end());
  for (const MsSsimKernels* k : quality::AvailableMsSsimKernels()) {
    MsSsimScratch scratch;
    double eight = 0.0, sixteen = 0.0;
    ASSERT_TRUE(Measure(a, b, width, height, 8, *k, scratch, &eight));
    ASSERT_TRUE(Measure(a16, b16, width, height, 8, *k, scratch, &sixteen));
    EXPECT_EQ(Bits(eight), Bits(sixteen)) << k->name;
  }
}

TEST(MsSsim, IdenticalPlanesGiveExactlyOne) {
  std::mt19937 random(3);
  for (const int size : {176, 199, 320}) {
    const std::vector<uint8_t> plane =
        RandomSamples<uint8_t>(random, static_cast<size_t>(size) * size, 8);
    const std::vector<uint16_t> plane16 =
        RandomSamples<uint16_t>(random, static_cast<size_t>(size) * size, 16);
    for (const MsSsimKernels* k : quality::AvailableMsSsimKernels()) {
      MsSsimScratch scratch;
      double value = 0.0;
      ASSERT_TRUE(Measure(plane, plane, size, size, 8, *k, scratch, &value));
      EXPECT_EQ(value, 1.0) << size << " " << k->name;
      EXPECT_EQ(MsSsimToDb(value), std::numeric_limits<double>::infinity());
      for (const int bitDepth : {10, 16}) {
        ASSERT_TRUE(Measure(plane16, plane16, size, size, bitDepth, *k, scratch, &value));
        EXPECT_EQ(value, 1.0) << size << " " << k->name << " bit depth " << bitDepth;
      }
    }
  }
}

TEST(MsSsim, PicturesTooSmallForFiveScalesOrOfNoBitDepthHaveNone) {
  const std::vector<uint8_t> plane(175 * 400, 9);
  const std::vector<uint16_t> plane16(400 * 400, 9);
  MsSsimScratch scratch;
  double value = 0.0;
  ASSERT_TRUE(Measure(plane, plane, 175, 400, 8, quality::ActiveMsSsimKernels(), scratch, &value));
  EXPECT_TRUE(std::isnan(value));
  ASSERT_TRUE(Measure(plane, plane, 400, 175, 8, quality::ActiveMsSsimKernels(), scratch, &value));
  EXPECT_TRUE(std::isnan(value));
  ASSERT_TRUE(MeasureMsSsim16(plane16.data(), plane16.data(), 400, 400, 175, 10,
                              quality::ActiveMsSsimKernels(), scratch, &value));
  EXPECT_TRUE(std::isnan(value));
  for (const int bitDepth : {0, 17}) {
    value = 0.0;
    ASSERT_TRUE(Measure(plane16, plane16, 400, 400, bitDepth, quality::ActiveMsSsimKernels(),
                        scratch, &value));
    EXPECT_TRUE(std::isnan(value)) << bitDepth;
  }
}

#ifdef ZR_MS_SSIM_REFERENCE
using testing_support::TempDir;

// Returns a python3 that has numpy and scipy (Debian's interpreter first: another one on PATH may
// lack them). setup.sh installs them, so none is a failure, not a reason to skip.
std::string PythonWithScipy() {
  for (const char* candidate : {"/usr/bin/python3", "python3"}) {
    if (testing_support::RunProgram(candidate, {"-c", "import scipy.signal, numpy"}).status == 0) {
      return candidate;
    }
  }
  ADD_FAILURE() << "no python3 with numpy and scipy (Debian: python3-scipy, see scripts/setup.sh)";
  return "python3";
}

// Returns the MS-SSIM of each plane pair of the two files as the numpy/scipy script gives it.
std::vector<double> ScipyMsSsim(const TempDir& dir, int width, int height, int bitDepth = 8) {
  static const std::string python = PythonWithScipy();
  const testing_support::ProcessResult run = testing_support::RunProgram(
      python, {ZR_MS_SSIM_REFERENCE, std::to_string(width), std::to_string(height), dir.File("a.y"),
               dir.File("b.y"), std::to_string(bitDepth)});
  EXPECT_EQ(run.status, 0) << run.err;
  std::vector<double> values;
  std::istringstream lines(run.out);
  double v = 0.0;
  while (lines >> v) values.push_back(v);
  return values;
}

// Writes the planes back to back, samples in host order.
template <typename T>
void WritePlanes(const std::string& path, const std::vector<std::vector<T>>& planes) {
  std::string bytes;
  for (const auto& p : planes) {
    bytes.append(reinterpret_cast<const char*>(p.data()), p.size() * sizeof(T));
  }
  testing_support::WriteFile(path, bytes);
}

// Random pairs at several sizes, some far apart, some close, measured here and by the script.
template <typename T>
void ExpectScipyValuesOnRandomContent(int bitDepth, uint32_t seed) {
  std::mt19937 random(seed);
  // Sizes not divisible by 32, odd ones, and the smallest there is.
  for (const auto& size : std::vector<std::pair<int, int>>{{176, 176}, {203, 181}, {353, 289}}) {
    const int width = size.first, height = size.second;
    TempDir dir;
    std::vector<std::vector<T>> a, b;
    for (const int spread : {4, 40, 255}) {
      a.push_back(RandomSamples<T>(random, static_cast<size_t>(width) * height, bitDepth));
      b.push_back(NearCopy(random, a.back(), spread << (bitDepth - 8), bitDepth));
    }
    WritePlanes(dir.File("a.y"), a);
    WritePlanes(dir.File("b.y"), b);
    const std::vector<double> want = ScipyMsSsim(dir, width, height, bitDepth);
    ASSERT_EQ(want.size(), a.size());
    for (size_t i = 0; i < a.size(); ++i) {
      MsSsimScratch scratch;
      double got = 0.0;
      ASSERT_TRUE(Measure(a[i], b[i], width, height, bitDepth, quality::ActiveMsSsimKernels(),
                          scratch, &got));
      EXPECT_NEAR(got, want[i], 1e-6) << width << "x" << height << " pair " << i;
    }
  }
}

TEST(MsSsim, EqualsAnIndependentScipyImplementationOnRandomContent) {
  ExpectScipyValuesOnRandomContent<uint8_t>(8, 17);
}

TEST(MsSsim, EqualsAnIndependentScipyImplementationAtHighBitDepths) {
  ExpectScipyValuesOnRandomContent<uint16_t>(10, 19);
  ExpectScipyValuesOnRandomContent<uint16_t>(16, 23);
}

// Where single precision is weakest: flat bright and dark pictures (the squares of the sum near
// their largest) with a little noise, and pictures shifted by a constant (a decoded picture
// brighter or darker than its source), at 8 and 16 bits.
TEST(MsSsim, EqualsAnIndependentScipyImplementationOnFlatAndShiftedPictures) {
  std::mt19937 random(29);
  const int width = 240, height = 200;
  for (const int bitDepth : {8, 16}) {
    TempDir dir;
    std::vector<std::vector<uint16_t>> a, b;
    std::uniform_int_distribution<int> noise(-2, 2);
    const int peak = (1 << bitDepth) - 1, unit = 1 << (bitDepth - 8);
    // Level of the source, shift of the decoded picture (both in 8-bit steps).
    for (const auto& levelShift : std::vector<std::pair<int, int>>{
             {250, 0}, {235, 1}, {16, -1}, {200, 10}, {200, -30}, {128, 100}}) {
      std::vector<uint16_t> source(static_cast<size_t>(width) * height), decoded(source.size());
      for (size_t i = 0; i < source.size(); ++i) {
        const int s = levelShift.first * unit + noise(random) * unit;
        const int d = s - levelShift.second * unit + noise(random) * unit;
        source[i] = static_cast<uint16_t>(std::min(peak, std::max(0, s)));
        decoded[i] = static_cast<uint16_t>(std::min(peak, std::max(0, d)));
      }
      a.push_back(source);
      b.push_back(decoded);
    }
    // The script reads one byte a sample at 8 bits.
    std::vector<std::vector<uint8_t>> a8, b8;
    for (size_t i = 0; i < a.size(); ++i) {
      a8.emplace_back(a[i].begin(), a[i].end());
      b8.emplace_back(b[i].begin(), b[i].end());
    }
    if (bitDepth == 8) {
      WritePlanes(dir.File("a.y"), a8);
      WritePlanes(dir.File("b.y"), b8);
    } else {
      WritePlanes(dir.File("a.y"), a);
      WritePlanes(dir.File("b.y"), b);
    }
    const std::vector<double> want = ScipyMsSsim(dir, width, height, bitDepth);
    ASSERT_EQ(want.size(), a.size());
    for (size_t i = 0; i < a.size(); ++i) {
      MsSsimScratch scratch;
      double got = 0.0;
      ASSERT_TRUE(bitDepth == 8 ? Measure(a8[i], b8[i], width, height, 8,
                                          quality::ActiveMsSsimKernels(), scratch, &got)
                                : Measure(a[i], b[i], width, height, bitDepth,
                                          quality::ActiveMsSsimKernels(), scratch, &got));
      EXPECT_NEAR(got, want[i], 1e-6) << "bit depth " << bitDepth << " pair " << i;
    }
  }
}

TEST(MsSsim, EqualsAnIndependentScipyImplementationOnNaturalContent) {
  for (const auto& size : std::vector<std::pair<int, int>>{{352, 288}, {418, 234}}) {
    const int width = size.first, height = size.second;
    TempDir dir;
    const std::string clip = dir.File("clip.yuv");
    ASSERT_TRUE(testing_support::MakeTestSourceClip(clip, width, height, 3));
    const std::string bytes = testing_support::ReadFile(clip);
    const size_t frame = FrameBytes(width, height);
    ASSERT_EQ(bytes.size(), 3 * frame);
    // Frame 0 against frames 1 and 2 (the pattern moves), and against itself; the same as
    // 10-bit samples (times 4, with a 2-bit pattern below), against L = 1023.
    std::vector<std::vector<uint8_t>> a, b;
    std::vector<std::vector<uint16_t>> a10, b10;
    for (const int other : {1, 2, 0}) {
      a.emplace_back(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(width) * height);
      const auto start = bytes.begin() + static_cast<ptrdiff_t>(other * frame);
      b.emplace_back(start, start + static_cast<ptrdiff_t>(width) * height);
      a10.emplace_back(a.back().size());
      b10.emplace_back(b.back().size());
      for (size_t i = 0; i < a.back().size(); ++i) {
        a10.back()[i] = static_cast<uint16_t>(4 * a.back()[i] + i % 4);
        b10.back()[i] = static_cast<uint16_t>(4 * b.back()[i] + i % 4);
      }
    }
    WritePlanes(dir.File("a.y"), a);
    WritePlanes(dir.File("b.y"), b);
    const std::vector<double> want = ScipyMsSsim(dir, width, height);
    WritePlanes(dir.File("a.y"), a10);
    WritePlanes(dir.File("b.y"), b10);
    const std::vector<double> want10 = ScipyMsSsim(dir, width, height, 10);
    ASSERT_EQ(want.size(), a.size());
    ASSERT_EQ(want10.size(), a.size());
    for (size_t i = 0; i < a.size(); ++i) {
      MsSsimScratch scratch;
      double got = 0.0;
      ASSERT_TRUE(
          Measure(a[i], b[i], width, height, 8, quality::ActiveMsSsimKernels(), scratch, &got));
      EXPECT_NEAR(got, want[i], 1e-6) << width << "x" << height << " pair " << i;
      ASSERT_TRUE(Measure(a10[i], b10[i], width, height, 10, quality::ActiveMsSsimKernels(),
                          scratch, &got));
      EXPECT_NEAR(got, want10[i], 1e-6) << width << "x" << height << " 10-bit pair " << i;
    }
    EXPECT_EQ(want[2], 1.0);
    EXPECT_EQ(want10[2], 1.0);
  }
}

#endif  // ZR_MS_SSIM_REFERENCE

}  // namespace
