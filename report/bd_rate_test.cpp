/*
 * Checks the Bjontegaard deltas from three sides: curves whose answer follows by arithmetic,
 * published point sets with their published values, and the same sums done by scipy and numpy.
 * Most tests call BdRate or BdQuality, which sort and check both curves, take logs of the rates
 * and integrate over the overlap. Others call the integrals, slopes and Hermite pieces underneath
 * directly, and one goes through RunReport to the written CSV. The scipy tests hand their curves
 * to a Python process in a text file and read its answers back in the same order, and are skipped
 * where scipy is not installed.
 */
#include "report/bd_rate.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "report/report_cli.h"
#include "tests/test_support.h"

namespace report {
namespace {

using testing_support::ProcessResult;
using testing_support::RunProgram;
using testing_support::TempDir;
using testing_support::WriteFile;

// Four x265 rate points of one preset (anchor) and four of another (test).
const std::vector<RdPoint> kX265Anchor = {
    {9487.76, 40.037}, {4593.60, 38.615}, {2486.44, 36.845}, {1358.24, 34.851}};
// Both x265 sets run from the highest rate down, so the deltas rely on PrepareCurve to sort them.
// The quality ranges overlap from 34.987 (the lowest test point) to 40.037 (the highest anchor
// point).
const std::vector<RdPoint> kX265Test = {
    {9787.80, 40.121}, {4469.00, 38.651}, {2451.52, 36.970}, {1356.24, 34.987}};

std::vector<RdPoint> ScaleRates(std::vector<RdPoint> points, double factor) {
  for (RdPoint& p : points) p.rate *= factor;
  return points;
}

TEST(BdRate, IdenticalCurvesGiveZero) {
  for (const BdMethod method : {BdMethod::kPchip, BdMethod::kCubic}) {
    const BdResult rate = BdRate(kX265Anchor, kX265Anchor, method);
    ASSERT_TRUE(rate.ok) << rate.reason;
    EXPECT_NEAR(rate.value, 0.0, 1e-12);
    EXPECT_TRUE(rate.warning.empty());
    const BdResult quality = BdQuality(kX265Anchor, kX265Anchor, method);
    ASSERT_TRUE(quality.ok) << quality.reason;
    EXPECT_NEAR(quality.value, 0.0, 1e-12);
  }
}

TEST(BdRate, RatesScaledByNineTenthsGiveMinusTenPercent) {
  for (const BdMethod method : {BdMethod::kPchip, BdMethod::kCubic}) {
    const BdResult rate = BdRate(kX265Anchor, ScaleRates(kX265Anchor, 0.9), method);
    ASSERT_TRUE(rate.ok) << rate.reason;
    EXPECT_NEAR(rate.value, -10.0, 1e-9) << (method == BdMethod::kPchip ? "pchip" : "cubic");
  }
}

TEST(BdRate, PointOrderDoesNotMatter) {
  std::vector<RdPoint> shuffled = {kX265Test[2], kX265Test[0], kX265Test[3], kX265Test[1]};
  const BdResult sorted = BdRate(kX265Anchor, kX265Test, BdMethod::kPchip);
  const BdResult unsorted = BdRate(kX265Anchor, shuffled, BdMethod::kPchip);
  ASSERT_TRUE(sorted.ok && unsorted.ok);
  EXPECT_DOUBLE_EQ(sorted.value, unsorted.value);
}

TEST(BdRate, PublishedX265PairPchip) {
  const BdResult rate = BdRate(kX265Anchor, kX265Test, BdMethod::kPchip);
  ASSERT_TRUE(rate.ok) << rate.reason;
  // The tolerance is half a unit of the last published digit, here the fourth decimal and in the
  // cubic test below the second.
  EXPECT_NEAR(rate.value, -4.4175, 0.00005);
}

TEST(BdRate, PublishedX265PairCubic) {
  const BdResult rate = BdRate(kX265Anchor, kX265Test, BdMethod::kCubic);
  ASSERT_TRUE(rate.ok) << rate.reason;
  EXPECT_NEAR(rate.value, -4.42, 0.005);
}

// Published point sets with their published cubic (classic) deltas, to the six decimals given:
// the example of VCEG-M33, and the 9-point barb512 pair of ETRO (VUB) used to check
// implementations of it. Rates in kbit/s (M33) and bits per pixel (barb512): the unit of rate
// cancels in both deltas.
const std::vector<RdPoint> kM33Anchor = {
    {90.33, 27.95}, {181.03, 31.17}, {332.99, 34.44}, {547.79, 38.11}};
const std::vector<RdPoint> kM33Test = {
    {127.1719, 29.9286}, {186.14, 32.4165}, {307.2924, 34.7013}, {481.5588, 37.4561}};
// Four points fix a cubic, so the fit runs through each point of the M33 curves; with nine it only
// comes close, so this pair also tests the least-squares part. Rates below 1 have negative logs,
// which is fine: a curve only needs rates above 0.
const std::vector<RdPoint> kBarbAnchor = {
    {2.99899, 48.6681},  {1.99884, 43.8357},  {1.49673, 41.3982},
    {0.99707, 38.0124},  {0.745941, 35.5122}, {0.596436, 33.8673},
    {0.495148, 32.6658}, {0.29425, 29.4505},  {0.244049, 28.484}};
const std::vector<RdPoint> kBarbTest = {
    {2.997253, 48.5637}, {1.968292, 43.7318}, {1.472565, 41.2727},
    {0.994965, 38.0001}, {0.748871, 35.6375}, {0.58902, 33.9057},
    {0.499176, 32.8318}, {0.296753, 29.6851}, {0.249634, 28.8244}};

// VMAF-like values near saturation (96.6 to 99.98): quality barely moves with rate at the top, so
// the interpolating cubic of log-rate turns back between the points; the classic method gives
// about +1.1e7 % here, PCHIP -18.23 %.
const std::vector<RdPoint> kSaturatedAnchor = {
    {2000, 96.6}, {4000, 99.02}, {8000, 99.84}, {16000, 99.98}};
const std::vector<RdPoint> kSaturatedTest = {
    {2000, 97.3}, {4000, 99.41}, {8000, 99.93}, {16000, 99.96}};

TEST(BdRate, PublishedCubicValues) {
  const struct {
    const char* name;
    const std::vector<RdPoint>&anchor, &test;
    double rate, quality;
  } cases[] = {{"VCEG-M33", kM33Anchor, kM33Test, -13.261773, 0.800713},
               {"ETRO barb512", kBarbAnchor, kBarbTest, -0.903450, 0.072297}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const BdResult rate = BdRate(c.anchor, c.test, BdMethod::kCubic);
    ASSERT_TRUE(rate.ok) << rate.reason;
    EXPECT_NEAR(rate.value, c.rate, 5e-7);
    const BdResult quality = BdQuality(c.anchor, c.test, BdMethod::kCubic);
    ASSERT_TRUE(quality.ok) << quality.reason;
    EXPECT_NEAR(quality.value, c.quality, 5e-7);
  }
}

// A cubic that falls within the overlap, or a BD-rate beyond 1000 %, is not computable: no
// number, the reason instead.
TEST(BdRate, FitsThatTurnBackAndHugeValuesAreNotComputable) {
  // Both fits are examined anchor first, and the first one that falls gives the reason, so the
  // text names the anchor whatever the test curve does.
  const BdResult saturated = BdRate(kSaturatedAnchor, kSaturatedTest, BdMethod::kCubic);
  EXPECT_FALSE(saturated.ok);
  EXPECT_EQ(saturated.value, 0);
  // rfind with position 0 matches only at the start of the text, so the quality at which the fit
  // falls stays open.
  EXPECT_EQ(saturated.reason.rfind("anchor curve: the cubic fit of log-rate over quality is not "
                                   "monotone over the overlap (it falls near quality ",
                                   0),
            0u)
      << saturated.reason;
  EXPECT_FALSE(BdQuality(kSaturatedAnchor, kSaturatedTest, BdMethod::kCubic).ok);
  // The points themselves rise, and PCHIP between rising points never falls, so the same data do
  // have a value with this method.
  EXPECT_TRUE(BdRate(kSaturatedAnchor, kSaturatedTest, BdMethod::kPchip).ok);

  for (const BdMethod method : {BdMethod::kPchip, BdMethod::kCubic}) {
    // A factor of 20 is (20 - 1) * 100 = +1900 %, beyond kMaxBdRatePercent, while the factor of 10
    // below gives +900 % and stands. BdRate replaces the whole result when the limit is passed, so
    // value is back at 0 and not the number quoted in the reason.
    const BdResult far = BdRate(kX265Anchor, ScaleRates(kX265Anchor, 20), method);
    EXPECT_FALSE(far.ok);
    EXPECT_EQ(far.value, 0);
    EXPECT_EQ(far.reason,
              "BD-rate +1900.00 % is beyond 1000 %: the curves are too far apart to compare");
    const BdResult near = BdRate(kX265Anchor, ScaleRates(kX265Anchor, 10), method);
    ASSERT_TRUE(near.ok) << near.reason;
    EXPECT_NEAR(near.value, 900, 1e-9);
  }
}

// The same through zrreport: with -method cubic the saturated pair's cell is "n/a" with the
// reason, never a number; with PCHIP it has one.
TEST(BdRate, TheReportSaysTheSaturatedCubicIsNotComputable) {
  TempDir dir;
  std::string table =
      "FILE, WIDTH, HEIGHT, THREAD, FPS, PSNR, SSIM, QPISlice, BITRATE, CODEC,PRESET,OPTSTRING\n\n";
  for (const auto* curve : {&kSaturatedAnchor, &kSaturatedTest}) {
    const char* preset = curve == &kSaturatedAnchor ? "slow" : "fast";
    // The QP only numbers the points from 22 to 25. It even rises with the rate here, which does
    // not matter to the delta: an RdPoint holds nothing but rate and quality.
    int qp = 22;
    for (const RdPoint& p : *curve) {
      char line[256];
      std::snprintf(line, sizeof line,
                    "clips/a.yuv, 176, 144, 0, 100.000000, %f, 0.999000, %d, %f, X264,%s,"
                    "preset=%s\n",
                    p.quality, qp++, p.rate, preset, preset);
      table += line;
    }
  }
  ASSERT_EQ(mkdir(dir.File("result").c_str(), 0755), 0);
  WriteFile(dir.File("result/t.xml.csv"), table);
  const struct {
    const char* method;
    std::string line;  // of bdrate.csv, from the BD-rate on
  } cases[] = {{"cubic",
                ",,,n/a,anchor curve: the cubic fit of log-rate over quality is not monotone over "
                "the overlap"},
               {"pchip", ",-18.231421,"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    std::ostringstream out, err;
    ASSERT_EQ(RunReport({dir.File("result"), "-method", c.method, "-o", dir.File("report.html")},
                        out, err),
              0)
        << err.str();
    const std::string csv = testing_support::ReadFile(dir.File("bdrate.csv"));
    const size_t at = csv.find("X264 fast preset=fast,clips/a.yuv");
    ASSERT_NE(at, std::string::npos) << csv;
    // Cut at the end of the line, so that a match cannot come from another row of the file. Should
    // the last line have no newline, the count is huge and substr stops at the end of the text.
    const std::string line = csv.substr(at, csv.find('\n', at) - at);
    EXPECT_NE(line.find(c.line), std::string::npos) << line;
  }
}

TEST(BdRate, BetterQualityAtEqualRateIsPositiveBdQuality) {
  std::vector<RdPoint> better = kX265Anchor;
  // Rates stay as they are, so the log-rate ranges coincide and the mean quality difference is
  // exactly the 0.5 added. Seen the other way, the test curve reaches a given quality at a lower
  // rate, which makes its BD-rate negative.
  for (RdPoint& p : better) p.quality += 0.5;
  for (const BdMethod method : {BdMethod::kPchip, BdMethod::kCubic}) {
    const BdResult quality = BdQuality(kX265Anchor, better, method);
    ASSERT_TRUE(quality.ok) << quality.reason;
    EXPECT_NEAR(quality.value, 0.5, 1e-9);
    const BdResult rate = BdRate(kX265Anchor, better, method);
    ASSERT_TRUE(rate.ok);
    EXPECT_LT(rate.value, 0);
  }
}

// Each guard with a small curve: the delta has no number and says why, or has one and warns.
TEST(BdRate, Guards) {
  // Each step doubles the rate and adds 3 to the quality, so log-rate is a straight line over
  // quality and neither method bends it. The cases that pass the guards therefore never trip the
  // monotone check of the cubic.
  const std::vector<RdPoint> good = {{100, 30}, {200, 33}, {400, 36}, {800, 39}};
  // Ranges that touch at 39 leave an overlap of width 0, by which the mean would be divided, so
  // they count as no overlap. The warning depends on the share of each span: 37 to 39 is 2 of 9,
  // under half, while 33 to 39 is 6 of 9. When both spans are under half, the text names the
  // anchor's.
  struct Case {
    const char* name;
    std::vector<RdPoint> anchor, test;
    bool ok;
    std::string text;  // reason when !ok, warning when ok
  } cases[] = {
      {"three points",
       good,
       {{100, 30}, {200, 33}, {400, 36}},
       false,
       "test curve: fewer than 4 distinct points (3)"},
      {"four rows, one repeated",
       good,
       {{100, 30}, {200, 33}, {200, 33}, {400, 36}},
       false,
       "test curve: fewer than 4 distinct points (3)"},
      {"anchor too short",
       {{100, 30}, {200, 33}},
       good,
       false,
       "anchor curve: fewer than 4 distinct points (2)"},
      {"rate falls as quality rises",
       good,
       {{100, 30}, {300, 33}, {200, 36}, {800, 39}},
       false,
       "test curve: rate does not rise with quality"},
      {"two rates at one quality",
       good,
       {{100, 30}, {200, 33}, {300, 33}, {800, 39}},
       false,
       "test curve: rate does not rise with quality"},
      {"no overlap",
       good,
       {{100, 40}, {200, 43}, {400, 46}, {800, 49}},
       false,
       "no overlap of the quality ranges (anchor 30.0000 to 39.0000, test 40.0000 to 49.0000)"},
      {"touching ranges",
       good,
       {{100, 39}, {200, 43}, {400, 46}, {800, 49}},
       false,
       "no overlap of the quality ranges"},
      {"overlap under half",
       good,
       {{100, 37}, {200, 40}, {400, 43}, {800, 46}},
       true,
       "the quality ranges overlap over less than half of the anchor's range (37.0000 to "
       "39.0000)"},
      {"overlap over half", good, {{100, 33}, {200, 36}, {400, 39}, {800, 42}}, true, ""},
      {"zero rate",
       good,
       {{0, 30}, {200, 33}, {400, 36}, {800, 39}},
       false,
       "test curve: a point has no finite positive rate or no finite quality"},
      {"infinite quality",
       good,
       {{100, 30}, {200, 33}, {400, 36}, {800, INFINITY}},
       false,
       "test curve: a point has no finite positive rate or no finite quality"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const BdMethod method : {BdMethod::kPchip, BdMethod::kCubic}) {
      // The expected text is the same for both methods, because these guards run before the method
      // makes any difference.
      const BdResult result = BdRate(c.anchor, c.test, method);
      EXPECT_EQ(result.ok, c.ok);
      if (c.ok) {
        EXPECT_EQ(result.warning, c.text);
        EXPECT_TRUE(result.reason.empty());
      } else {
        // Only the start of a reason is compared, so a case may leave out the ranges at its end; a
        // warning is compared whole, and an empty text there means that none is expected.
        EXPECT_EQ(result.reason.substr(0, c.text.size()), c.text) << result.reason;
        EXPECT_EQ(result.value, 0);
      }
    }
  }
}

TEST(BdRate, RateRangesWithoutOverlapGiveNoBdQuality) {
  const std::vector<RdPoint> low = {{100, 30}, {200, 33}, {400, 36}, {800, 39}};
  // The quality ranges are equal and only the rates lie apart, ten times higher. BdQuality
  // averages over log-rate and so finds no overlap, although a BD-rate of the same curves would
  // exist, at +900 %.
  const std::vector<RdPoint> high = {{1000, 30}, {2000, 33}, {4000, 36}, {8000, 39}};
  const BdResult quality = BdQuality(low, high, BdMethod::kPchip);
  EXPECT_FALSE(quality.ok);
  EXPECT_EQ(quality.reason,
            "no overlap of the rate ranges (anchor 100 to 800 kbit/s, test 1000 to 8000 kbit/s)");
}

TEST(Pchip, LinearDataIntegrateExactly) {
  // Uneven spacing brings the interval weights of the slopes into play; on a line they must still
  // all come out as 2. The bounds 0.5 and 6 fall inside the first and the last interval, so pieces
  // cut at either end are integrated too.
  const std::vector<double> x = {0, 1, 3, 4, 7};
  std::vector<double> y;
  for (const double v : x) y.push_back(2 * v + 1);
  // Integral of 2x + 1 from 0.5 to 6 = (36 + 6) - (0.25 + 0.5).
  EXPECT_NEAR(PchipIntegral(x, y, 0.5, 6), 41.25, 1e-12);
  // A cubic fit of a line is the line itself, but it comes from a solved equation system, hence
  // the wider tolerance.
  EXPECT_NEAR(CubicFitIntegral(x, y, 0.5, 6), 41.25, 1e-9);
}

TEST(Pchip, SlopesAreZeroAtALocalExtremum) {
  const std::vector<double> d = PchipSlopes({0, 1, 2, 3}, {0, 1, 0, 1});
  // The secants are 1, -1 and 1. Their sign changes at both inner points, where PchipSlopes leaves
  // the initial 0 in place, so an exact comparison holds.
  EXPECT_EQ(d[1], 0);
  EXPECT_EQ(d[2], 0);
}

// Finds a python3 that has scipy (Debian's interpreter first: another one on PATH may lack it).
std::string PythonWithScipy() {
  for (const char* candidate : {"/usr/bin/python3", "python3"}) {
    // The status is 0 only if the interpreter starts and both modules import; otherwise the next
    // candidate is tried, and an empty result makes the callers skip.
    const ProcessResult r = RunProgram(candidate, {"-c", "import scipy.interpolate, numpy"});
    if (r.status == 0) return candidate;
  }
  return "";
}

// Random curves against scipy's PchipInterpolator.integrate and numpy's polyfit/polyint, which
// serve as independent implementations.
TEST(Pchip, MatchesScipyOnRandomCurves) {
  const std::string python = PythonWithScipy();
  if (python.empty()) GTEST_SKIP() << "no python3 with scipy and numpy (Debian: python3-scipy)";
  // The fixed seed makes a failing curve come back on the next run with the same standard library.
  std::mt19937 random(7);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  struct Trial {
    std::vector<double> x, y;
    double a, b;
  };
  std::vector<Trial> trials;
  std::ostringstream input;
  // Seventeen significant digits bring a double back unchanged, so both sides work on the same
  // numbers.
  input.precision(17);
  for (int t = 0; t < 200; ++t) {
    Trial trial;
    // Gives 4 to 9 points, from the fewest a cubic fit can take. In every third trial y is random
    // and may fall; in the others the step of 900 outweighs the random 300, so y rises throughout.
    const int n = 4 + t % 6;
    double x = 20 + 10 * unit(random);
    for (int i = 0; i < n; ++i) {
      // The 0.05 keeps x strictly increasing, since the slopes divide by these distances.
      x += 0.05 + 3 * unit(random);
      trial.x.push_back(x);
      // Mostly rising data like log-rates, with some wiggles so every slope rule is used.
      trial.y.push_back(t % 3 == 0 ? 10 * unit(random)
                                   : std::log(50.0 + 900 * i + 300 * unit(random)));
    }
    const double span = trial.x.back() - trial.x.front();
    // The lower bound stays in the first 40 % of the range and the upper one in the last 40 %, so
    // a < b holds and at least a fifth of the range is integrated.
    trial.a = trial.x.front() + span * 0.4 * unit(random);
    trial.b = trial.x.back() - span * 0.4 * unit(random);
    // A trial takes three lines, x, y and the bounds, and the script steps through them by three.
    // Any change to this layout has to be made in both places.
    for (const double v : trial.x) input << v << " ";
    input << "\n";
    for (const double v : trial.y) input << v << " ";
    input << "\n" << trial.a << " " << trial.b << "\n";
    trials.push_back(trial);
  }
  TempDir dir;
  WriteFile(dir.File("curves.txt"), input.str());
  const char* script =
      "import sys, numpy as np\n"
      "from scipy.interpolate import PchipInterpolator\n"
      "lines = open(sys.argv[1]).read().split('\\n')\n"
      "for i in range(0, len(lines) - 2, 3):\n"
      "    x = np.array([float(v) for v in lines[i].split()])\n"
      "    y = np.array([float(v) for v in lines[i + 1].split()])\n"
      "    a, b = (float(v) for v in lines[i + 2].split())\n"
      "    p = np.polyint(np.polyfit(x, y, 3))\n"
      "    print(repr(float(PchipInterpolator(x, y).integrate(a, b))),\n"
      "          repr(float(np.polyval(p, b) - np.polyval(p, a))))\n";
  const ProcessResult r = RunProgram(python, {"-c", script, dir.File("curves.txt")});
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream output(r.out);
  for (const Trial& trial : trials) {
    double pchip = 0, cubic = 0;
    // Fails when the script printed too few numbers, instead of comparing against the zeros set
    // above.
    ASSERT_TRUE(output >> pchip >> cubic);
    // The error allowed is relative for integrals above 1 and absolute below, where a relative one
    // would become too strict near 0.
    const double scale = std::max(1.0, std::fabs(pchip));
    EXPECT_NEAR(PchipIntegral(trial.x, trial.y, trial.a, trial.b), pchip, 1e-9 * scale);
    EXPECT_NEAR(CubicFitIntegral(trial.x, trial.y, trial.a, trial.b), cubic,
                1e-9 * std::max(1.0, std::fabs(cubic)));
  }
}

// Whole PCHIP deltas against scipy's closed form (PchipInterpolator.integrate over the overlap,
// as the common test conditions' sheet computes them), on the published and saturated sets.
TEST(Pchip, BdRateAndBdQualityEqualScipys) {
  const std::string python = PythonWithScipy();
  if (python.empty()) GTEST_SKIP() << "no python3 with scipy and numpy (Debian: python3-scipy)";
  const std::pair<const std::vector<RdPoint>*, const std::vector<RdPoint>*> pairs[] = {
      {&kM33Anchor, &kM33Test},
      {&kBarbAnchor, &kBarbTest},
      {&kSaturatedAnchor, &kSaturatedTest},
      {&kX265Anchor, &kX265Test}};
  std::ostringstream input;
  input.precision(17);
  for (const auto& [anchor, test] : pairs) {
    for (const std::vector<RdPoint>* curve : {anchor, test}) {
      for (const RdPoint& p : *curve) input << p.rate << " " << p.quality << " ";
      input << "\n";
    }
  }
  TempDir dir;
  WriteFile(dir.File("pairs.txt"), input.str());
  // Reads two lines per pair, anchor then test. Using one iterator twice in zip joins the flat
  // numbers back into (rate, quality) points, which are then sorted by quality as PrepareCurve
  // does. It prints the BD-rate in percent, then the BD-quality, the order in which the loop below
  // reads them.
  const char* script =
      "import sys, numpy as np\n"
      "from scipy.interpolate import PchipInterpolator as P\n"
      "def delta(ax, ay, tx, ty):\n"
      "    lo, hi = max(ax[0], tx[0]), min(ax[-1], tx[-1])\n"
      "    return (P(tx, ty).integrate(lo, hi) - P(ax, ay).integrate(lo, hi)) / (hi - lo)\n"
      "lines = open(sys.argv[1]).read().split('\\n')\n"
      "for i in range(0, len(lines) - 1, 2):\n"
      "    a, t = (sorted(zip(*[iter(map(float, l.split()))] * 2), key=lambda p: p[1])\n"
      "            for l in (lines[i], lines[i + 1]))\n"
      "    ar, aq = np.log([p[0] for p in a]), np.array([p[1] for p in a])\n"
      "    tr, tq = np.log([p[0] for p in t]), np.array([p[1] for p in t])\n"
      "    print(repr(float(np.expm1(delta(aq, ar, tq, tr)) * 100)),\n"
      "          repr(float(delta(ar, aq, tr, tq))))\n";
  const ProcessResult r = RunProgram(python, {"-c", script, dir.File("pairs.txt")});
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream output(r.out);
  for (const auto& [anchor, test] : pairs) {
    double rate = 0, quality = 0;
    ASSERT_TRUE(output >> rate >> quality) << r.out;
    const BdResult ourRate = BdRate(*anchor, *test, BdMethod::kPchip);
    const BdResult ourQuality = BdQuality(*anchor, *test, BdMethod::kPchip);
    ASSERT_TRUE(ourRate.ok && ourQuality.ok) << ourRate.reason << ourQuality.reason;
    // The rate gets the wider tolerance because expm1 and the factor of 100 magnify an error in
    // the mean log-rate.
    EXPECT_NEAR(ourRate.value, rate, 1e-9 * std::max(1.0, std::fabs(rate)));
    EXPECT_NEAR(ourQuality.value, quality, 1e-12 * std::max(1.0, std::fabs(quality)));
  }
}

// The report draws each curve from InterpolantPieces: the pieces must run through the points
// and integrate, each in closed form (h (y0 + y1) / 2 + h^2 (d0 - d1) / 12), to exactly what the
// BD-rate integrates, so what is drawn is what is integrated.
TEST(InterpolantPieces, AreTheCurveTheDeltasIntegrate) {
  // Five points are one more than a cubic can be made to run through, so the PCHIP and cubic
  // curves differ, and only PCHIP has to hit the y values.
  const std::vector<double> x = {30.5, 33.0, 36.2, 38.0, 41.7};
  const std::vector<double> y = {2.1, 2.45, 2.9, 3.4, 3.6};
  for (const BdMethod method : {BdMethod::kPchip, BdMethod::kCubic}) {
    SCOPED_TRACE(method == BdMethod::kPchip ? "pchip" : "cubic");
    const std::vector<HermitePiece> pieces = InterpolantPieces(x, y, method);
    ASSERT_EQ(pieces.size(), method == BdMethod::kPchip ? x.size() - 1 : 1u);
    EXPECT_EQ(pieces.front().x0, x.front());
    EXPECT_EQ(pieces.back().x1, x.back());
    double area = 0;
    for (const HermitePiece& p : pieces) {
      const double h = p.x1 - p.x0;
      // The first term is the trapezoid under the end points and the second corrects it for the
      // slopes; with equal slopes it vanishes, as on a straight line.
      area += h * (p.y0 + p.y1) / 2 + h * h * (p.d0 - p.d1) / 12;
      double value = 0, slope = 0;
      // HermiteAt works from the left end, so the value and slope at the right end come out as y1
      // and d1 only if its quadratic and cubic coefficients are right.
      HermiteAt(p, p.x1, value, slope);
      EXPECT_NEAR(value, p.y1, 1e-12);
      EXPECT_NEAR(slope, p.d1, 1e-9);
      if (method == BdMethod::kPchip) {
        // The difference of addresses is the index of the piece, which works because p is a
        // reference into the vector, not a copy.
        EXPECT_EQ(p.y0, y[&p - &pieces[0]]);  // through the points
      }
    }
    const double integrated = method == BdMethod::kPchip
                                  ? PchipIntegral(x, y, x.front(), x.back())
                                  : CubicFitIntegral(x, y, x.front(), x.back());
    EXPECT_NEAR(area, integrated, 1e-12);
  }
  // Three points do not determine the four coefficients of a cubic, and one point has no interval,
  // so there is nothing to draw: the answer is an empty list.
  EXPECT_TRUE(InterpolantPieces({1, 2, 3}, {1, 2, 3}, BdMethod::kCubic).empty());
  EXPECT_TRUE(InterpolantPieces({1}, {1}, BdMethod::kPchip).empty());
}

}  // namespace
}  // namespace report
