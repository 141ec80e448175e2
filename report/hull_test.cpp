/*
 * Checks the hull analysis from its geometry up to the command line. Small literal point sets and
 * ladder strings exercise the two pure functions; synthetic rows then go through BuildHullReport,
 * and the resulting structure is compared before the text and page made from it are searched for
 * key fragments. The row builders are shared by the analysis tests, so a changed rate or quality
 * there moves the expected hull vertices, ladder rungs and BD-rates together. The last tests cover
 * the plain report's grouping of the same rows and the refusal of bad options.
 */
#include "report/hull.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "report/report_cli.h"
#include "tests/test_support.h"

namespace report {
namespace {

// Expected values are indexes into the input as given, listed by rising rate, so the unsorted case
// yields {1, 2, 0}. In the first case the chord from (100, 30) to (400, 40) passes 33.3 at rate
// 200, above the point's 31, so index 1 goes.
TEST(UpperHull, KeepsTheUpperLeftBoundaryOnly) {
  struct Case {
    const char* what;
    std::vector<RdPoint> points;
    std::vector<size_t> hull;
  };
  const std::vector<Case> cases = {
      {"a point below the chord is dropped", {{100, 30}, {200, 31}, {400, 40}}, {0, 2}},
      {"a concave curve is its own hull", {{100, 30}, {200, 35}, {400, 38}}, {0, 1, 2}},
      {"a point on a straight edge is no vertex", {{100, 30}, {200, 34}, {300, 38}}, {0, 2}},
      {"nor one on it within rounding", {{0.1, 30}, {0.2, 30.1}, {0.3, 30.2}}, {0, 2}},
      {"equal rate keeps the better quality", {{100, 30}, {100, 33}, {400, 38}}, {1, 2}},
      {"past the best quality the hull stops", {{100, 30}, {400, 40}, {800, 39}}, {0, 1}},
      {"one point", {{100, 30}}, {0}},
      {"none", {}, {}},
      {"order of input does not matter", {{400, 38}, {100, 30}, {200, 35}}, {1, 2, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(UpperHull(c.points), c.hull) << c.what;
}

// An empty field counts as a bad number, so the empty string, a trailing comma and a doubled comma
// all fail. "inf" fails because targets must be finite.
TEST(ParseLadder, ReadsCommaSeparatedNumbersAndNamesWhatIsWrong) {
  std::vector<double> targets;
  std::string error;
  ASSERT_TRUE(ParseLadder("80,87.5,-93", targets, &error));
  EXPECT_EQ(targets, (std::vector<double>{80, 87.5, -93}));
  for (const char* bad : {"", "80,", "80,,90", "eighty", "80;90", "inf"}) {
    EXPECT_FALSE(ParseLadder(bad, targets, &error)) << bad;
    EXPECT_NE(error.find("is not a number"), std::string::npos) << error;
  }
}

// The QP doubles as the line number, which is why the text output later cites QP 32 as
// t.xml.json:32.
results::RowRecord Row(const std::string& encoder, double scale, int qp, double rate, double psnr) {
  results::RowRecord row;
  row.table = "t.xml.json";
  row.line = qp;
  row.fromSidecar = true;
  row.clip = "clip.yuv";
  row.width = 1280;
  row.height = 720;
  row.frameCount = 10;
  row.encoder = encoder;
  row.qpRow = true;
  row.rateValue = qp;
  row.scale = scale;
  row.encodedWidth = static_cast<int>(1280 / scale);
  row.encodedHeight = static_cast<int>(720 / scale);
  row.bitrateKbps = rate;
  row.psnrY = psnr;
  row.psnrYuv611 = psnr + 1;
  // Makes -10 * log10(1 - SSIM) equal psnr / 2: 40 dB gives SSIM 0.99, which is 20 dB. Being
  // linear in PSNR, as the YUV value is, it leaves the same points on the hull for every metric.
  row.ssimY = 1 - std::pow(10.0, -psnr / 20);
  row.fps = 100;
  return row;
}

// Two scales whose curves cross: the full size wins at high rates, half size at low ones.
void AddConfiguration(results::FolderContents& contents, const std::string& encoder,
                      double factor) {
  // The factor scales rates only, so two configurations built here reach identical qualities at
  // proportional rates.
  const int qps[] = {22, 27, 32, 37};
  const double full[] = {4000, 2000, 1000, 500}, fullPsnr[] = {44, 42.5, 40, 36};
  const double half[] = {1600, 800, 400, 200}, halfPsnr[] = {39.8, 38.5, 36.5, 33};
  for (int i = 0; i < 4; ++i) {
    contents.rows.push_back(Row(encoder, 1, qps[i], full[i] * factor, fullPsnr[i]));
    contents.rows.push_back(Row(encoder, 2, qps[i], half[i] * factor, halfPsnr[i]));
  }
}

HullReport Build(const results::FolderContents& contents, std::vector<double> ladder = {}) {
  HullOptions options;
  options.report.folder = "result";
  options.ladder = ladder;
  HullReport hull;
  std::string error;
  // EXPECT rather than ASSERT, since googletest's fatal assertions return without a value and do
  // not compile in a function that returns one.
  EXPECT_TRUE(BuildHullReport(contents, options, hull, &error)) << error;
  return hull;
}

TEST(BuildHullReport, MergesScalesIntoOneCurveAndComparesHulls) {
  results::FolderContents contents;
  AddConfiguration(contents, "X264", 1);
  AddConfiguration(contents, "SVTAV1", 0.8);
  const HullReport hull = Build(contents, {35, 41, 50});
  const MetricHulls& psnr = hull.metrics.front();
  ASSERT_EQ(psnr.report.configs.size(), 2u);
  ASSERT_EQ(psnr.report.curves.size(), 2u);
  const Curve& curve = psnr.report.curves[0];
  EXPECT_EQ(curve.points.size(), 8u);
  // Half size at 200 and 400 kbit/s, then full size from 1000 up; 800 and 1600 at half size lie
  // under the full-size curve, and 500 at full size under the half-size one.
  std::vector<std::pair<double, double>> got;
  // The hull point's index leads back to its row, the only place its scale is found. The chord
  // from (400, 36.5) to (1000, 40) passes 38.83 at 800, just above the half-size 38.5, so small
  // changes to these numbers can add a vertex.
  for (const HullPoint& p : psnr.hulls[0]) got.emplace_back(curve.rows[p.point].scale, p.rate);
  EXPECT_EQ(got, (std::vector<std::pair<double, double>>{
                     {2, 200}, {2, 400}, {1, 1000}, {1, 2000}, {1, 4000}}));
  // The second configuration needs 20 % less rate everywhere: on every metric the rows hold.
  for (const MetricHulls& m : hull.metrics) {
    ASSERT_TRUE(m.bdRates[1][0].ok)
        << metric::AxisAt(m.metric).axis->name << ": " << m.bdRates[1][0].reason;
    // Equal quality at 0.8 times the rate is 0.8 - 1 = -20 % at every quality, so the average does
    // not depend on how the curves are interpolated.
    EXPECT_NEAR(m.bdRates[1][0].value, -20, 1e-9) << metric::AxisAt(m.metric).axis->name;
  }
  // PSNR-Y, PSNR-YUV and SSIM are held; the extra metrics are not and are left out.
  EXPECT_EQ(hull.metrics.size(), 3u);
  // The ladder: the cheapest hull point at or above each target.
  const std::vector<LadderStep>& steps = hull.ladder[0];
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_TRUE(steps[0].reached);
  EXPECT_EQ(steps[0].at.rate, 400);  // 36.5 dB at half size reaches 35
  // Target 41 lies between 40 at 1000 and 42.5 at 2000; the rung is the next vertex up, not a rate
  // interpolated on the edge.
  EXPECT_EQ(steps[1].at.rate, 2000);
  EXPECT_FALSE(steps[2].reached);
  const std::string text = HullText(hull);
  for (const char* part :
       {"5 of 8 points on the hull (scales 1, 2)",
        "scale 2 (640x360) QP 32: 400.000 kbit/s, psnr-y 36.5000 [t.xml.json:32]",
        "    mean: -20.00 over 1 clip", "35.0000: scale 2 (640x360) QP 32",
        "50.0000: not reached (the hull's best is 44.0000)", "ssim-db:\n"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
  }
  const std::string page = HullHtml(hull);
  EXPECT_NE(page.find("class=\"hull\""), std::string::npos);
  EXPECT_NE(page.find("stroke-opacity=\"0.35\""), std::string::npos);
  EXPECT_NE(page.find("<h2>Ladder</h2>"), std::string::npos);
}

// CIEDE2000 is lower-is-better: its hull is that of -Delta-E00, and ladder targets are Delta-E00
// values a rung must not exceed.
TEST(BuildHullReport, Ciede2000LadderTargetsAreColourDifferencesToStayUnder) {
  results::FolderContents contents;
  const double rates[] = {100, 200, 400, 800}, deltaE[] = {3.0, 2.0, 1.5, 1.25};
  for (int i = 0; i < 4; ++i) {
    results::RowRecord row = Row("X264", 1, 22 + i, rates[i], 30 + i);
    row.extra.Set(metric::RowValueAt("ciede2000"), deltaE[i]);
    contents.rows.push_back(row);
  }
  HullOptions options;
  options.report.folder = "result";
  // The rows hold PSNR and SSIM as well, so this choice is what puts CIEDE2000 at the front of the
  // metrics and under the ladder.
  options.report.metric = metric::FindAxis("ciede2000");
  options.ladder = {2.5, 1.5, 1};
  HullReport hull;
  std::string error;
  ASSERT_TRUE(BuildHullReport(contents, options, hull, &error)) << error;
  ASSERT_EQ(hull.metrics.front().metric, metric::FindAxis("ciede2000"));
  EXPECT_EQ(hull.metrics.front().hulls[0].size(), 4u);
  const std::vector<LadderStep>& steps = hull.ladder[0];
  EXPECT_EQ(steps[0].at.rate, 200);
  // A target met exactly counts as reached: 1.5 is the difference at 400. For 2.5 the point at 100
  // fails with 3.0, and 200 passes with 2.0.
  EXPECT_EQ(steps[1].at.rate, 400);
  EXPECT_FALSE(steps[2].reached);
  const std::string text = HullText(hull);
  // Curves hold the negated difference, but the text must print targets and values with their
  // usual positive sign.
  EXPECT_NE(text.find("2.5000: scale 1 (1280x720) QP 23: 200.000 kbit/s, ciede2000 2.0000"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("1.0000: not reached (the hull's best is 1.2500)"), std::string::npos)
      << text;
}

// The same eight rows that the hull report merges into one curve form two configurations here, and
// only the scale other than 1 is added to the name.
TEST(BuildHullReport, PlainReportKeepsEachScaleAsItsOwnConfiguration) {
  results::FolderContents contents;
  AddConfiguration(contents, "X264", 1);
  ReportOptions options;
  options.folder = "result";
  Report plain;
  std::string error;
  ASSERT_TRUE(BuildReport(contents, options, plain, &error)) << error;
  ASSERT_EQ(plain.configs.size(), 2u);
  EXPECT_EQ(plain.configs[0].name, "X264");
  EXPECT_EQ(plain.configs[1].name, "X264 scale 2");
}

TEST(RunHull, RefusesALadderWithoutHullAndABadLadder) {
  std::ostringstream out, err;
  // Option parsing fails before any folder is opened, so "result" need not exist.
  EXPECT_EQ(RunReport({"result", "-ladder", "38"}, out, err), 2);
  EXPECT_NE(err.str().find("option -ladder needs -hull"), std::string::npos) << err.str();
  testing_support::TempDir dir;
  // Fresh streams keep the first call's message out of the second check.
  std::ostringstream out2, err2;
  EXPECT_EQ(RunReport({"-hull", dir.path(), "-ladder", "38,x"}, out2, err2), 2);
  EXPECT_NE(err2.str().find("\"x\" is not a number"), std::string::npos) << err2.str();
}

}  // namespace
}  // namespace report
