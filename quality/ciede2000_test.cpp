// CIEDE2000: the published test data, the conversion's fixed points, our own arithmetic against
// the textbook formula computed with the C library, every SIMD kernel against the reference bit
// for bit, uniform frames against the formula, and the high bit depths.
#include "quality/ciede2000.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "quality/ciede2000_kernels.h"
#include "quality/testing/metric_fixtures.h"

using namespace quality;

namespace {

using metric_fixtures::Bits;
using metric_fixtures::FrameBytes;
using metric_fixtures::NearCopy;
using metric_fixtures::RandomBytes;
// Fills three planes one after another: width * height of y, a quarter as many of u, and v to the
// end. For 64x48 that is 3072, 768 and the remaining samples. FrameBytes serves as a sample count
// here, so the same layout holds for 8-bit and 16-bit samples.
template <typename Sample>
std::vector<Sample> UniformFrame(int width, int height, int y, int u, int v) {
  const size_t luma = static_cast<size_t>(width) * height;
  std::vector<Sample> frame(FrameBytes(width, height));
  std::fill(frame.begin(), frame.begin() + luma, static_cast<Sample>(y));
  std::fill(frame.begin() + luma, frame.begin() + luma + luma / 4, static_cast<Sample>(u));
  std::fill(frame.begin() + luma + luma / 4, frame.end(), static_cast<Sample>(v));
  return frame;
}

// ---- The textbook formula with the C library's functions, step by step as written, as the
// independent check of our own arithmetic. ----

namespace textbook {

constexpr double kPi = 3.14159265358979323846;

// The sRGB curve: a straight line near black, where the power law would be too steep, and the
// power 2.4 above it.
double Linearise(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }
double Clip(double v) { return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v); }

// Goes from sample codes to Y'PbPr, R'G'B', linear RGB, XYZ relative to white and then L*a*b*,
// with the matrix and range taken from the settings. It shares no arithmetic with the code under
// test, so agreement between the two means something.
Lab YCbCrToLab(int y, int cb, int cr, const ColourSettings& s) {
  const double kr = s.matrix == ColourMatrix::kBt601 ? 0.299 : 0.2126;
  const double kb = s.matrix == ColourMatrix::kBt601 ? 0.114 : 0.0722;
  // At bit depth 10, top is 1023 and unit is 4, so limited-range white, 235 * 4 = 940, gives (940
  // - 64) / 876 = 1.
  const double top = std::ldexp(1.0, s.bitDepth) - 1.0;
  const double unit = std::ldexp(1.0, s.bitDepth - 8);
  const bool full = s.range == ColourRange::kFull;
  const double luma = full ? y / top : (y - 16.0 * unit) / (219.0 * unit);
  const double pb =
      full ? (cb - std::ldexp(1.0, s.bitDepth - 1)) / top : (cb - 128.0 * unit) / (224.0 * unit);
  const double pr =
      full ? (cr - std::ldexp(1.0, s.bitDepth - 1)) / top : (cr - 128.0 * unit) / (224.0 * unit);
  // Red and blue come straight from the colour differences; green is then solved from Y' = kr R' +
  // kg G' + kb B' with kg = 1 - kr - kb, so it needs both of them unclipped.
  const double red = luma + 2.0 * (1.0 - kr) * pr;
  const double blue = luma + 2.0 * (1.0 - kb) * pb;
  const double green = (luma - kr * red - kb * blue) / (1.0 - kr - kb);
  // Clipping comes before linearising, since codes such as a high Cr with a low Y' lie outside the
  // RGB cube and a negative value has no place on the transfer curve.
  const double rgb[3] = {Linearise(Clip(red)), Linearise(Clip(green)), Linearise(Clip(blue))};
  const double m[3][3] = {{0.4124564, 0.3575761, 0.1804375},
                          {0.2126729, 0.7151522, 0.0721750},
                          {0.0193339, 0.1191920, 0.9503041}};
  double f[3];
  for (int i = 0; i < 3; ++i) {
    // Dividing by the row's sum divides by the white point, because white is R = G = B = 1. A grey
    // therefore gives the same t in all three rows, and a* and b* come out at zero up to rounding.
    const double t =
        (m[i][0] * rgb[0] + m[i][1] * rgb[1] + m[i][2] * rgb[2]) / (m[i][0] + m[i][1] + m[i][2]);
    constexpr double d = 6.0 / 29.0;
    // The cube root is replaced by its tangent line below (6/29)^3, about 0.008856. At t = 0 the
    // line gives 4/29, and 116 * 4/29 - 16 = 0, so black has L* 0.
    f[i] = t > d * d * d ? std::cbrt(t) : t / (3.0 * d * d) + 4.0 / 29.0;
  }
  return Lab{116.0 * f[1] - 16.0, 500.0 * (f[0] - f[1]), 200.0 * (f[1] - f[2])};
}

// The hue angle in degrees, moved from atan2's -180..180 to 0..360: b = -1 with a = 0 gives -90
// and so 270. A colour without chroma has no hue and gets 0, which the mean hue in DeltaE2000
// relies on.
double Hue(double b, double a) {
  if (a == 0.0 && b == 0.0) return 0.0;
  const double h = std::atan2(b, a) * 180.0 / kPi;
  return h < 0.0 ? h + 360.0 : h;
}

// Computes the adjusted chroma and hue of both colours, then the differences in lightness, chroma
// and hue, and divides each by a weight taken from the pair's means. The steps follow the
// published order so that they can be checked against it line by line.
double DeltaE2000(const Lab& p, const Lab& q) {
  const double c1 = std::hypot(p.a, p.b), c2 = std::hypot(q.a, q.b);
  const double cm7 = std::pow((c1 + c2) / 2.0, 7.0);
  // g stretches a* for weak colours: it is 0.5 at zero chroma and falls towards 0 as the mean
  // chroma passes 25. The constant 25^7 also keeps the divisor above zero for two greys.
  const double g = 0.5 * (1.0 - std::sqrt(cm7 / (cm7 + std::pow(25.0, 7.0))));
  const double a1 = (1.0 + g) * p.a, a2 = (1.0 + g) * q.a;
  const double cp1 = std::hypot(a1, p.b), cp2 = std::hypot(a2, q.b);
  const double h1 = Hue(p.b, a1), h2 = Hue(q.b, a2);
  double dh = 0.0;
  // When either colour has no chroma its hue means nothing, so the hue difference stays 0.
  if (cp1 * cp2 != 0.0) {
    dh = h2 - h1;
    // Takes the short way round the circle: hues 350 and 10 give -340, which becomes 20.
    if (dh > 180.0) dh -= 360.0;
    if (dh < -180.0) dh += 360.0;
  }
  // The hue difference as a chord length instead of an angle, so that it is in the same units as
  // the chroma difference and vanishes with the chroma.
  const double dH = 2.0 * std::sqrt(cp1 * cp2) * std::sin(dh / 2.0 * kPi / 180.0);
  // For a grey and a coloured partner the sum is left as it is: the grey's hue is 0, so the sum is
  // the partner's hue.
  double hm = h1 + h2;
  if (cp1 * cp2 != 0.0) {
    // The mean must lie on the shorter arc. Hues 300 and 20 are 280 apart with the sum 320, giving
    // (320 + 360) / 2 = 340; hues 350 and 10 have the sum 360, giving 0. A plain average would
    // land on the opposite side, at 160 and 180.
    if (std::fabs(h1 - h2) <= 180.0) {
      hm = (h1 + h2) / 2.0;
    } else if (h1 + h2 < 360.0) {
      hm = (h1 + h2 + 360.0) / 2.0;
    } else {
      hm = (h1 + h2 - 360.0) / 2.0;
    }
  }
  const double r = kPi / 180.0;
  const double t = 1.0 - 0.17 * std::cos((hm - 30.0) * r) + 0.24 * std::cos(2.0 * hm * r) +
                   0.32 * std::cos((3.0 * hm + 6.0) * r) - 0.20 * std::cos((4.0 * hm - 63.0) * r);
  // A bell around hue 275, in the blues, with its peak at 30 degrees; far from there it is
  // practically zero and the rotation term rt vanishes with it.
  const double dTheta = 30.0 * std::exp(-std::pow((hm - 275.0) / 25.0, 2.0));
  const double cpm = (cp1 + cp2) / 2.0;
  const double cpm7 = std::pow(cpm, 7.0);
  const double rc = 2.0 * std::sqrt(cpm7 / (cpm7 + std::pow(25.0, 7.0)));
  const double lm = (p.l + q.l) / 2.0;
  // The lightness weight is 1 at mean L* 50 and grows on both sides: at 100 it is 1 + 37.5 /
  // sqrt(2520), about 1.75, so the same step counts for less there.
  const double sl =
      1.0 + 0.015 * std::pow(lm - 50.0, 2.0) / std::sqrt(20.0 + std::pow(lm - 50.0, 2.0));
  const double sc = 1.0 + 0.045 * cpm;
  const double sh = 1.0 + 0.015 * cpm * t;
  // Negative or zero, since the angle 2 dTheta lies between 0 and 60 degrees. It couples the
  // chroma and hue differences in the sum below, which the other terms treat separately.
  const double rt = -std::sin(2.0 * dTheta * r) * rc;
  const double tl = (q.l - p.l) / sl, tc = (cp2 - cp1) / sc, th = dH / sh;
  return std::sqrt(tl * tl + tc * tc + th * th + rt * tc * th);
}

}  // namespace textbook

// ---- CIEDE2000 ----

// The 34 pairs of Table 1 of G. Sharma, W. Wu and E. N. Dalal, "The CIEDE2000 color-difference
// formula: implementation notes, supplementary test data, and mathematical observations", Color
// Research and Application 30(1):21-30, 2005.
struct SharmaPair {
  Lab first;
  Lab second;
  // Published to four decimals, so it can confirm a result only to half a unit of the fourth.
  double deltaE;
};
// Several neighbouring rows differ by 0.0001 in one coordinate to straddle a hue difference of 180
// degrees. With b* 0.0009 the second hue is just under 180 away from the first and the mean hue is
// near 270; with 0.0011 it is just over, the mean flips to near 90, and the value jumps from
// 7.1792 to 7.2195.
const SharmaPair kSharmaPairs[] = {
    {{50.0000, 2.6772, -79.7751}, {50.0000, 0.0000, -82.7485}, 2.0425},
    {{50.0000, 3.1571, -77.2803}, {50.0000, 0.0000, -82.7485}, 2.8615},
    {{50.0000, 2.8361, -74.0200}, {50.0000, 0.0000, -82.7485}, 3.4412},
    {{50.0000, -1.3802, -84.2814}, {50.0000, 0.0000, -82.7485}, 1.0000},
    {{50.0000, -1.1848, -84.8006}, {50.0000, 0.0000, -82.7485}, 1.0000},
    {{50.0000, -0.9009, -85.5211}, {50.0000, 0.0000, -82.7485}, 1.0000},
    {{50.0000, 0.0000, 0.0000}, {50.0000, -1.0000, 2.0000}, 2.3669},
    {{50.0000, -1.0000, 2.0000}, {50.0000, 0.0000, 0.0000}, 2.3669},
    {{50.0000, 2.4900, -0.0010}, {50.0000, -2.4900, 0.0009}, 7.1792},
    {{50.0000, 2.4900, -0.0010}, {50.0000, -2.4900, 0.0010}, 7.1792},
    {{50.0000, 2.4900, -0.0010}, {50.0000, -2.4900, 0.0011}, 7.2195},
    {{50.0000, 2.4900, -0.0010}, {50.0000, -2.4900, 0.0012}, 7.2195},
    {{50.0000, -0.0010, 2.4900}, {50.0000, 0.0009, -2.4900}, 4.8045},
    {{50.0000, -0.0010, 2.4900}, {50.0000, 0.0010, -2.4900}, 4.8045},
    {{50.0000, -0.0010, 2.4900}, {50.0000, 0.0011, -2.4900}, 4.7461},
    {{50.0000, 2.5000, 0.0000}, {50.0000, 0.0000, -2.5000}, 4.3065},
    {{50.0000, 2.5000, 0.0000}, {73.0000, 25.0000, -18.0000}, 27.1492},
    {{50.0000, 2.5000, 0.0000}, {61.0000, -5.0000, 29.0000}, 22.8977},
    {{50.0000, 2.5000, 0.0000}, {56.0000, -27.0000, -3.0000}, 31.9030},
    {{50.0000, 2.5000, 0.0000}, {58.0000, 24.0000, 15.0000}, 19.4535},
    {{50.0000, 2.5000, 0.0000}, {50.0000, 3.1736, 0.5854}, 1.0000},
    {{50.0000, 2.5000, 0.0000}, {50.0000, 3.2972, 0.0000}, 1.0000},
    {{50.0000, 2.5000, 0.0000}, {50.0000, 1.8634, 0.5757}, 1.0000},
    {{50.0000, 2.5000, 0.0000}, {50.0000, 3.2592, 0.3350}, 1.0000},
    {{60.2574, -34.0099, 36.2677}, {60.4626, -34.1751, 39.4387}, 1.2644},
    {{63.0109, -31.0961, -5.8663}, {62.8187, -29.7946, -4.0864}, 1.2630},
    {{61.2901, 3.7196, -5.3901}, {61.4292, 2.2480, -4.9620}, 1.8731},
    {{35.0831, -44.1164, 3.7933}, {35.0232, -40.0716, 1.5901}, 1.8645},
    {{22.7233, 20.0904, -46.6940}, {23.0331, 14.9730, -42.5619}, 2.0373},
    {{36.4612, 47.8580, 18.3852}, {36.2715, 50.5065, 21.2231}, 1.4146},
    {{90.8027, -2.0831, 1.4410}, {91.1528, -1.6435, 0.0447}, 1.4441},
    {{90.9257, -0.5406, -0.9208}, {88.6381, -0.8985, -0.7239}, 1.5381},
    {{6.7747, -0.2908, -2.4247}, {5.8714, -0.0985, -2.2286}, 0.6377},
    {{2.0776, 0.0795, -1.1350}, {0.9033, -0.0636, -0.5514}, 0.9082},
};

// Works on L*a*b* directly, so a failure here points at the difference formula and not at the
// colour conversion.
TEST(Ciede2000, ReproducesThePublishedTestDataToFourDecimals) {
  for (const SharmaPair& pair : kSharmaPairs) {
    const double got = DeltaE2000(pair.first, pair.second);
    EXPECT_NEAR(got, pair.deltaE, 0.5e-4)
        << pair.first.l << " " << pair.first.a << " " << pair.first.b << " / " << pair.second.l;
    // The formula is symmetric in its two colours.
    EXPECT_NEAR(DeltaE2000(pair.second, pair.first), got, 1e-12);
  }
}

// Checks YCbCrToLab against colours whose L*a*b* is known in advance, with tolerances that follow
// from how exactly the integer codes hit them.
TEST(Ciede2000, ConvertsTheRangeEndsAndThePrimaries) {
  const ColourSettings limited;
  // (235 - 16) / 219 is exactly 1 and both chroma samples are at their centre, so only rounding
  // separates this from L* 100.
  const Lab white = YCbCrToLab(235, 128, 128, limited);
  EXPECT_NEAR(white.l, 100.0, 1e-9);
  EXPECT_NEAR(white.a, 0.0, 1e-9);
  EXPECT_NEAR(white.b, 0.0, 1e-9);
  EXPECT_NEAR(YCbCrToLab(16, 128, 128, limited).l, 0.0, 1e-9);
  ColourSettings full;
  full.range = ColourRange::kFull;
  EXPECT_NEAR(YCbCrToLab(255, 128, 128, full).l, 100.0, 0.01);  // Cb 128 is 0.5/255 off centre
  // The BT.709 limited-range code of pure red (63, 102, 240) is sRGB red, L*a*b* (53.24, 80.09,
  // 67.20), to within the rounding of the code to integers.
  const Lab red = YCbCrToLab(63, 102, 240, limited);
  EXPECT_NEAR(red.l, 53.24, 0.5);
  EXPECT_NEAR(red.a, 80.09, 1.0);
  EXPECT_NEAR(red.b, 67.20, 1.0);
  // The same code read as BT.601 is another colour.
  ColourSettings bt601;
  bt601.matrix = ColourMatrix::kBt601;
  // Guards against the matrix setting being ignored, which the BT.709 checks above could not
  // notice.
  EXPECT_GT(DeltaE2000(red, YCbCrToLab(63, 102, 240, bt601)), 1.0);
}

// With one colour pair at every position the mean has to equal that pair's Delta-E00, which ties
// the frame functions to the single-colour ones.
TEST(Ciede2000, TwoUniformFramesDifferByTheDeltaEOfTheirColours) {
  const ColourSettings settings;
  const Lab first = YCbCrToLab(120, 90, 170, settings);
  const Lab second = YCbCrToLab(128, 100, 160, settings);
  const double want = DeltaE2000(first, second);
  const std::vector<uint8_t> a = UniformFrame<uint8_t>(64, 48, 120, 90, 170);
  const std::vector<uint8_t> b = UniformFrame<uint8_t>(64, 48, 128, 100, 160);
  // A small tolerance is needed even so, because adding the same value 3072 times and dividing
  // again rounds.
  EXPECT_NEAR(FrameCiede2000Reference(64, 48, a.data(), b.data(), settings), want, 1e-12);
  Ciede2000Measurer measurer;
  ASSERT_TRUE(measurer.Prepare(settings));
  EXPECT_NEAR(measurer.Measure(64, 48, a.data(), b.data()), want, 1e-12);
  // Exactly 0 is required here: equal colours add nothing, so there is no rounding to allow for.
  EXPECT_EQ(measurer.Measure(64, 48, a.data(), a.data()), 0.0);
}

TEST(Ciede2000, FastMeasurementGivesTheReferenceBits) {
  std::mt19937 random(23);
  // Starts at 2, the smallest side that still has a chroma sample, and includes odd sides, where
  // the last row or column has no chroma sample of its own.
  std::uniform_int_distribution<int> side(2, 90);
  ColourSettings settings[3];
  settings[1].matrix = ColourMatrix::kBt601;
  settings[2].range = ColourRange::kFull;
  // One measurer serves all rounds while the matrix and range change under it, so a cached colour
  // or pair surviving Prepare from other settings would show as a wrong value.
  Ciede2000Measurer measurer;
  for (int round = 0; round < 9; ++round) {
    const int width = side(random), height = side(random);
    const ColourSettings& s = settings[round % 3];
    const std::vector<uint8_t> source = RandomBytes(random, FrameBytes(width, height));
    const std::vector<uint8_t> decoded = NearCopy(random, source, round % 2 == 0 ? 2 : 80);
    ASSERT_TRUE(measurer.Prepare(s));
    const double want = FrameCiede2000Reference(width, height, source.data(), decoded.data(), s);
    // Compares bit patterns, since comparing doubles would let 0.0 pass for -0.0.
    EXPECT_EQ(Bits(want), Bits(measurer.Measure(width, height, source.data(), decoded.data())))
        << width << "x" << height;
  }
  // A width of 1 leaves no chroma column. The null frames show that the size is checked before any
  // sample is read.
  EXPECT_TRUE(std::isnan(measurer.Measure(1, 8, nullptr, nullptr)));
}

// The difference relative to want; below 1e-13 (two colours that clip to one, where the rounding
// of either computation decides between 0 and a few 1e-14) counts as none.
double Relative(double got, double want) {
  const double difference = std::fabs(got - want);
  // If want is 0 and the difference is not negligible, the division gives infinity, which fails
  // every limit the callers set.
  return difference < 1e-13 ? 0.0 : difference / std::fabs(want);
}

// Our arithmetic against the textbook formula with the C library: random colours, near colours
// (as a decoded picture gives), greys, and the published pairs, in every matrix and range.
TEST(Ciede2000, OwnArithmeticIsWithinOneBillionthOfTheTextbookFormula) {
  std::mt19937 random(5);
  std::uniform_int_distribution<int> sample(0, 255);
  std::uniform_int_distribution<int> step(-3, 3);
  ColourSettings settings[3];
  settings[1].matrix = ColourMatrix::kBt601;
  settings[2].range = ColourRange::kFull;
  double worstLab = 0.0, worstDeltaE = 0.0;
  for (const ColourSettings& s : settings) {
    for (int i = 0; i < 20000; ++i) {
      int y = sample(random), u = sample(random), v = sample(random);
      int y2 = sample(random), u2 = sample(random), v2 = sample(random);
      // Even rounds make the second colour a step of at most 3 per channel from the first, where
      // the difference is small and cancellation makes relative error hardest to keep low.
      if (i % 2 == 0) {
        y2 = std::min(255, std::max(0, y + step(random)));
        u2 = std::min(255, std::max(0, u + step(random)));
        v2 = std::min(255, std::max(0, v + step(random)));
      }
      // Every seventh pair becomes two greys, overriding the chroma chosen above; this reaches the
      // zero and near-zero chroma branches. Round 14 is also a near pair, round 7 is not.
      if (i % 7 == 0) u2 = v2 = u = v = 128;
      const Lab p = YCbCrToLab(y, u, v, s), q = YCbCrToLab(y2, u2, v2, s);
      const Lab tp = textbook::YCbCrToLab(y, u, v, s);
      // An absolute measure, because a* and b* are near 0 for greys and a relative one would blow
      // up there.
      worstLab =
          std::max({worstLab, std::fabs(p.l - tp.l), std::fabs(p.a - tp.a), std::fabs(p.b - tp.b)});
      const double want = textbook::DeltaE2000(textbook::YCbCrToLab(y, u, v, s),
                                               textbook::YCbCrToLab(y2, u2, v2, s));
      const double got = DeltaE2000(p, q);
      worstDeltaE = std::max(worstDeltaE, Relative(got, want));
      // Asserts inside the loop so that the first bad pair stops the test and is printed with its
      // codes; the two maxima are only reported or checked at the end.
      ASSERT_LE(Relative(got, want), 1e-9)
          << y << "," << u << "," << v << " / " << y2 << "," << u2 << "," << v2 << ": " << got
          << " for " << want << "; L*a*b* " << p.l << " " << p.a << " " << p.b << " / " << q.l
          << " " << q.a << " " << q.b;
    }
  }
  // Some published pairs sit exactly on the textbook's branch points (hues 180 degrees apart);
  // where the textbook's own rounding (the 32-bit build's x87 unit) takes the other branch, it
  // misses the published value, which ours keeps (the test above).
  for (const SharmaPair& pair : kSharmaPairs) {
    const double want = textbook::DeltaE2000(pair.first, pair.second);
    // Skips a pair when the textbook version itself does not reproduce the published value, since
    // it is then no yardstick.
    if (std::fabs(want - pair.deltaE) >= 0.5e-4) continue;
    // A tighter limit than for the random colours, as no colour conversion comes before the
    // formula here.
    EXPECT_LE(Relative(DeltaE2000(pair.first, pair.second), want), 1e-12) << pair.deltaE;
  }
  EXPECT_LE(worstLab, 1e-11);
  std::cout << "worst L*a*b* difference " << worstLab << ", worst relative Delta-E00 difference "
            << worstDeltaE << "\n";
}

// The frame's value against the textbook's per-position mean, on a decoded-like frame of odd size.
TEST(Ciede2000, FrameValueIsWithinOneBillionthOfTheTextbookMean) {
  std::mt19937 random(29);
  // Odd on purpose: 37x23 luma has 18x11 chroma, so the last column and the last row have no
  // chroma of their own.
  const int width = 37, height = 23, chromaWidth = width / 2, chromaHeight = height / 2;
  const std::vector<uint8_t> source = RandomBytes(random, FrameBytes(width, height));
  const std::vector<uint8_t> decoded = NearCopy(random, source, 6);
  // The planes are spaced by luma / 4 and not by the chroma size: U starts at 851 and V at 851 +
  // 212 = 1063, although only 18 * 11 = 198 samples of U are read. An index based on 198 would
  // take V from the wrong place.
  const size_t luma = static_cast<size_t>(width) * height, vOffset = luma + luma / 4;
  ColourSettings settings[2];
  settings[1].range = ColourRange::kFull;
  for (const ColourSettings& s : settings) {
    double total = 0.0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const size_t l = static_cast<size_t>(y) * width + x;
        // The last odd column and row borrow the nearest chroma sample: x = 36 gives 18, held to
        // 17, and y = 22 gives 11, held to 10.
        const size_t c = static_cast<size_t>(std::min(y / 2, chromaHeight - 1)) * chromaWidth +
                         std::min(x / 2, chromaWidth - 1);
        total += textbook::DeltaE2000(
            textbook::YCbCrToLab(source[l], source[luma + c], source[vOffset + c], s),
            textbook::YCbCrToLab(decoded[l], decoded[luma + c], decoded[vOffset + c], s));
      }
    }
    // The mean is over luma positions, so each chroma sample counts once for every position that
    // uses it.
    const double want = total / static_cast<double>(luma);
    EXPECT_LE(
        Relative(FrameCiede2000Reference(width, height, source.data(), decoded.data(), s), want),
        1e-9);
  }
}

// Every SIMD kernel gives the reference's bits at every position, over batches of every length
// up to a few vectors, of random, near, grey, clipped and exactly opposite colours.
TEST(Ciede2000, SimdKernelsGiveTheReferenceBits) {
  std::mt19937 random(11);
  // The ranges reach a little beyond the legal Y' and chroma values so that clipping happens at
  // both ends; tiny gives pairs that are almost but not quite equal.
  std::uniform_real_distribution<double> luma(-0.1, 1.1), chroma(-0.55, 0.55), tiny(-1e-6, 1e-6);
  // Each row is kr, kb, crToRed, cbToBlue, greenScale in the order of the struct's fields, here
  // for BT.709 and then BT.601.
  const quality::Ciede2000Matrix matrices[2] = {
      {0.2126, 0.0722, 2.0 * (1.0 - 0.2126), 2.0 * (1.0 - 0.0722), 1.0 / (1.0 - 0.2126 - 0.0722)},
      {0.299, 0.114, 2.0 * (1.0 - 0.299), 2.0 * (1.0 - 0.114), 1.0 / (1.0 - 0.299 - 0.114)}};
  // 4096 + 3, so vectors of two, four and eight all leave a remainder at the end.
  const size_t n = 4099;
  // Arrays 0 to 2 hold Y', Pb and Pr of the first colours, 3 to 5 those of the second.
  std::vector<double> v[6];
  for (std::vector<double>& a : v) a.resize(n);
  for (size_t i = 0; i < n; ++i) {
    v[0][i] = luma(random);
    v[1][i] = chroma(random);
    v[2][i] = chroma(random);
    // Cycling through the cases by index mixes them within one vector, so lanes that need
    // different branches sit side by side and a selection made for a whole vector would be caught.
    switch (i % 5) {
      case 0:  // near colours
        v[3][i] = v[0][i] + tiny(random);
        v[4][i] = v[1][i] + tiny(random);
        v[5][i] = v[2][i] + tiny(random);
        break;
      case 1:  // greys
        v[1][i] = v[2][i] = 0.0;
        v[3][i] = luma(random);
        v[4][i] = v[5][i] = 0.0;
        break;
      case 2:  // opposite chroma
        v[3][i] = v[0][i];
        v[4][i] = -v[1][i];
        v[5][i] = -v[2][i];
        break;
      default:
        v[3][i] = luma(random);
        v[4][i] = chroma(random);
        v[5][i] = chroma(random);
    }
  }
  // Both colours of each position through the conversion, then the pairs through Delta-E00; the
  // published pairs and exactly opposite hues appended to the L*a*b* arrays.
  const size_t m = n + sizeof kSharmaPairs / sizeof kSharmaPairs[0] + 3;
  for (const quality::Ciede2000Matrix& k : matrices) {
    // The first n entries of want come from the conversion and the rest are written in as L*a*b*,
    // so the difference kernels see both in one run.
    std::vector<double> want[6], wantDelta(m);
    for (std::vector<double>& a : want) a.resize(m);
    const quality::Ciede2000Kernel& reference = quality::ReferenceCiede2000Kernel();
    reference.toLab(v[0].data(), v[1].data(), v[2].data(), n, k, want[0].data(), want[1].data(),
                    want[2].data());
    reference.toLab(v[3].data(), v[4].data(), v[5].data(), n, k, want[3].data(), want[4].data(),
                    want[5].data());
    size_t extra = n;
    for (const SharmaPair& pair : kSharmaPairs) {
      const double values[6] = {pair.first.l,  pair.first.a,  pair.first.b,
                                pair.second.l, pair.second.a, pair.second.b};
      for (int c = 0; c < 6; ++c) want[c][extra] = values[c];
      ++extra;
    }
    // Hues exactly 180 degrees apart, in both orders, plus one pair of unequal lightness and
    // chroma: the comparison with 180 is decided by equality here, where any deviation in a kernel
    // would switch branches.
    const double opposite[3][6] = {
        {50, 3, 0, 50, -3, 0}, {50, -3, 0, 50, 3, 0}, {40, 0, 2, 60, 0, -5}};
    for (const auto& values : opposite) {
      for (int c = 0; c < 6; ++c) want[c][extra] = values[c];
      ++extra;
    }
    const double* const wantFirst[3] = {want[0].data(), want[1].data(), want[2].data()};
    const double* const wantSecond[3] = {want[3].data(), want[4].data(), want[5].data()};
    reference.deltaE(wantFirst, wantSecond, m, wantDelta.data());
    for (const quality::Ciede2000Kernel* kernel : quality::AvailableCiede2000Kernels()) {
      // The short counts are below or just past one vector of the various widths, so the handling
      // of the remainder runs with no full vector before it as well as after some.
      for (size_t count : {n, size_t{1}, size_t{2}, size_t{3}, size_t{5}, size_t{7}}) {
        std::vector<double> got[3];
        for (std::vector<double>& a : got) a.assign(count, -1.0);
        // Only the second colours are converted again, hence the comparison with want[3 + c].
        kernel->toLab(v[3].data(), v[4].data(), v[5].data(), count, k, got[0].data(), got[1].data(),
                      got[2].data());
        for (size_t i = 0; i < count; ++i) {
          for (int c = 0; c < 3; ++c) {
            ASSERT_EQ(Bits(got[c][i]), Bits(want[3 + c][i])) << kernel->name << " colour " << i;
          }
        }
      }
      for (size_t count : {m, size_t{1}, size_t{2}, size_t{3}, size_t{5}, size_t{7}}) {
        // Filled with -1, which Delta-E00 cannot be, so a position the kernel leaves unwritten
        // fails.
        std::vector<double> got(count, -1.0);
        kernel->deltaE(wantFirst, wantSecond, count, got.data());
        for (size_t i = 0; i < count; ++i) {
          ASSERT_EQ(Bits(got[i]), Bits(wantDelta[i])) << kernel->name << " pair " << i;
        }
      }
      // The tail: pairs from the end of the arrays, through the last vector and the rest.
      std::vector<double> tail(35, -1.0);
      // m = 4136 is a multiple of 8 and leaves no remainder, but 35 = 4 * 8 + 3 does for every
      // vector width. The start at 4101 also hands the kernels pointers that are not on a vector
      // boundary.
      const double* const tailFirst[3] = {wantFirst[0] + m - 35, wantFirst[1] + m - 35,
                                          wantFirst[2] + m - 35};
      const double* const tailSecond[3] = {wantSecond[0] + m - 35, wantSecond[1] + m - 35,
                                           wantSecond[2] + m - 35};
      kernel->deltaE(tailFirst, tailSecond, 35, tail.data());
      for (size_t i = 0; i < 35; ++i) {
        ASSERT_EQ(Bits(tail[i]), Bits(wantDelta[m - 35 + i])) << kernel->name << " tail " << i;
      }
    }
  }
}

// No library function decides a bit: these values are the same on every platform and build (the
// 64-bit Linux and the 32-bit Windows build give them).
TEST(Ciede2000, ValuesAreTheSameBitsOnEveryPlatform) {
  const ColourSettings s;
  // The expected values are raw bit patterns, so a change in even the last bit fails. Any edit to
  // the arithmetic that alters rounding, such as reordering a sum, will show here and in every
  // stored result.
  EXPECT_EQ(Bits(DeltaE2000(YCbCrToLab(120, 90, 170, s), YCbCrToLab(128, 100, 160, s))),
            0x4014ad52768bd40full);
  std::vector<uint8_t> a(FrameBytes(64, 48)), b(FrameBytes(64, 48));
  // A frame made by formula and not by a random generator, so that it is the same everywhere. 37
  // is odd, so i * 37 runs through all 256 byte values; i % 7 adds 0 to 6, leaving every seventh
  // sample equal, and sums past 255 wrap round.
  for (size_t i = 0; i < a.size(); ++i) {
    a[i] = static_cast<uint8_t>(i * 37);
    b[i] = static_cast<uint8_t>(i * 37 + i % 7);
  }
  EXPECT_EQ(Bits(FrameCiede2000Reference(64, 48, a.data(), b.data(), s)), 0x400cd0be91db07e5ull);
  Ciede2000Measurer measurer;
  ASSERT_TRUE(measurer.Prepare(s));
  // The same constant as for the reference, so both paths are pinned to one value and not merely
  // to each other.
  EXPECT_EQ(Bits(measurer.Measure(64, 48, a.data(), b.data())), 0x400cd0be91db07e5ull);
}

TEST(Ciede2000, EveryKernelGivesTheSameFrameValue) {
  std::mt19937 random(3);
  // An odd width of 67 gives 2546 positions, so batches and rows do not line up with the vector
  // widths.
  const int width = 67, height = 38;
  const std::vector<uint8_t> source = RandomBytes(random, FrameBytes(width, height));
  const std::vector<uint8_t> decoded = NearCopy(random, source, 4);
  const ColourSettings settings;
  const double want =
      FrameCiede2000Reference(width, height, source.data(), decoded.data(), settings);
  for (const quality::Ciede2000Kernel* kernel : quality::AvailableCiede2000Kernels()) {
    // A new measurer for each kernel, because one that had seen these frames could answer from its
    // caches without running the kernel under test.
    Ciede2000Measurer measurer;
    measurer.UseKernel(kernel);
    ASSERT_TRUE(measurer.Prepare(settings));
    EXPECT_EQ(Bits(want), Bits(measurer.Measure(width, height, source.data(), decoded.data())))
        << kernel->name;
  }
}

// Widens the samples and multiplies them by 2^shift. The largest case, 255 << 8 = 65280, still
// fits 16 bits; a shift of 0 only changes the type.
std::vector<uint16_t> Shifted(const std::vector<uint8_t>& frame, int shift) {
  std::vector<uint16_t> wide(frame.size());
  for (size_t i = 0; i < frame.size(); ++i) wide[i] = static_cast<uint16_t>(frame[i] << shift);
  return wide;
}

// Limited range scales with 2^(B-8): an 8-bit frame shifted up is the same picture, and both the
// sample and its range are multiplied by the same power of 2, so the value is the same bits. In
// full range the top is 2^B - 1, not 255 2^(B-8): the shifted frame is a slightly other picture.
TEST(Ciede2000, HighBitDepthLimitedRangeOfAShiftedFrameGivesTheEightBitValue) {
  std::mt19937 random(17);
  const int width = 50, height = 36;
  const std::vector<uint8_t> source = RandomBytes(random, FrameBytes(width, height));
  const std::vector<uint8_t> decoded = NearCopy(random, source, 5);
  for (ColourMatrix matrix : {ColourMatrix::kBt709, ColourMatrix::kBt601}) {
    ColourSettings eight;
    eight.matrix = matrix;
    const double want =
        FrameCiede2000Reference(width, height, source.data(), decoded.data(), eight);
    for (int depth : {9, 10, 12, 16}) {
      ColourSettings wide = eight;
      wide.bitDepth = depth;
      // For depth 10 the shift is 2: luma 235 becomes 940, and (940 - 64) / (219 * 4) is the same
      // quotient as (235 - 16) / 219.
      const std::vector<uint16_t> s = Shifted(source, depth - 8), d = Shifted(decoded, depth - 8);
      EXPECT_EQ(Bits(want),
                Bits(FrameCiede2000Reference16(width, height, s.data(), d.data(), wide)))
          << depth;
      Ciede2000Measurer measurer;
      ASSERT_TRUE(measurer.Prepare(wide));
      EXPECT_EQ(Bits(want), Bits(measurer.Measure16(width, height, s.data(), d.data()))) << depth;
    }
  }
  ColourSettings full;
  full.range = ColourRange::kFull;
  ColourSettings full10 = full;
  full10.bitDepth = 10;
  const std::vector<uint16_t> s = Shifted(source, 2), d = Shifted(decoded, 2);
  const double eightBit =
      FrameCiede2000Reference(width, height, source.data(), decoded.data(), full);
  const double tenBit = FrameCiede2000Reference16(width, height, s.data(), d.data(), full10);
  // 255 becomes 1020 against a top of 1023, so the two must differ; equal values would mean that
  // the range or depth was ignored.
  EXPECT_NE(eightBit, tenBit);
  // Yet the pictures are nearly the same, so the difference has to stay within one per cent.
  EXPECT_NEAR(tenBit, eightBit, 0.01 * eightBit);
}

// One measurer given 8-bit and 10-bit frames in turn: the same sample values are other colours at
// the other depth, and no value carries over.
TEST(Ciede2000, OneMeasurerTakesEightAndTenBitFramesInTurn) {
  std::mt19937 random(41);
  const int width = 30, height = 20;
  const std::vector<uint8_t> source = RandomBytes(random, FrameBytes(width, height));
  const std::vector<uint8_t> decoded = NearCopy(random, source, 3);
  // A shift of 0 keeps the numbers, so 200 is a bright luma at depth 8 and a dark one at depth 10.
  const std::vector<uint16_t> wideSource = Shifted(source, 0), wideDecoded = Shifted(decoded, 0);
  ColourSettings settings;
  settings.bitDepth = 10;
  // The settings say 10 bits, but byte frames are read at depth 8, which is what makes this value
  // differ from the next.
  const double eight =
      FrameCiede2000Reference(width, height, source.data(), decoded.data(), settings);
  const double ten =
      FrameCiede2000Reference16(width, height, wideSource.data(), wideDecoded.data(), settings);
  EXPECT_NE(eight, ten);
  Ciede2000Measurer measurer;
  ASSERT_TRUE(measurer.Prepare(settings));
  // The second round returns to each depth after the other has been used, with a single Prepare
  // before both, so tables and cached colours must follow the depth of the frame being measured.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(Bits(eight), Bits(measurer.Measure(width, height, source.data(), decoded.data())));
    EXPECT_EQ(Bits(ten),
              Bits(measurer.Measure16(width, height, wideSource.data(), wideDecoded.data())));
  }
}

// Expects the textbook's value and not our own conversion's, so a mistake in scaling to 10 bits
// cannot cancel out between the two sides.
TEST(Ciede2000, UniformTenBitFramesDifferByTheDeltaEOfTheirColours) {
  const int width = 40, height = 30;
  for (ColourRange range : {ColourRange::kLimited, ColourRange::kFull}) {
    ColourSettings settings;
    settings.bitDepth = 10;
    settings.range = range;
    // The codes are not multiples of 4, so they have no 8-bit equivalent and the extra two bits
    // have to count.
    const std::vector<uint16_t> a = UniformFrame<uint16_t>(width, height, 500, 300, 700);
    const std::vector<uint16_t> b = UniformFrame<uint16_t>(width, height, 509, 310, 690);
    const double want = textbook::DeltaE2000(textbook::YCbCrToLab(500, 300, 700, settings),
                                             textbook::YCbCrToLab(509, 310, 690, settings));
    Ciede2000Measurer measurer;
    ASSERT_TRUE(measurer.Prepare(settings));
    EXPECT_NEAR(measurer.Measure16(width, height, a.data(), b.data()), want, 1e-9 * want);
    EXPECT_EQ(measurer.Measure16(width, height, a.data(), a.data()), 0.0);
  }
}

TEST(Ciede2000, SamplesAboveTheBitDepthCountAsItsTopAndBadDepthsAreRefused) {
  ColourSettings settings;
  settings.bitDepth = 10;
  const std::vector<uint16_t> top = UniformFrame<uint16_t>(8, 8, 1023, 1023, 1023);
  // One plane far above the limit, one moderately and one by a single step: 65535, 4000 and 1024
  // must all be read as 1023. Masking to ten bits would turn 1024 into 0.
  const std::vector<uint16_t> over = UniformFrame<uint16_t>(8, 8, 65535, 4000, 1024);
  // Limited-range black at 10 bits, 16 * 4 and 128 * 4. It differs from the other two frames, so
  // the comparison below is not between two zeros.
  const std::vector<uint16_t> black = UniformFrame<uint16_t>(8, 8, 64, 512, 512);
  Ciede2000Measurer measurer;
  ASSERT_TRUE(measurer.Prepare(settings));
  EXPECT_EQ(Bits(measurer.Measure16(8, 8, top.data(), black.data())),
            Bits(measurer.Measure16(8, 8, over.data(), black.data())));
  // 7 and 17 lie just outside the accepted 8 to 16, so an off-by-one in either bound is caught.
  for (int depth : {0, 7, 17}) {
    settings.bitDepth = depth;
    EXPECT_FALSE(measurer.Prepare(settings)) << depth;
    // The reference has no Prepare to refuse the settings, so it reports them through its result
    // instead.
    EXPECT_TRUE(std::isnan(FrameCiede2000Reference16(8, 8, top.data(), black.data(), settings)));
  }
}

}  // namespace
