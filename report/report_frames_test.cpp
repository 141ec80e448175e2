#include "report/report_frames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "report/report_html.h"
#include "report/report_text.h"
#include "results/crops_writer.h"
#include "tests/test_support.h"

namespace report {
namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

size_t CountOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Two configurations on one clip, four rows each (rows 1-4 the anchor's, 5-8 the other's), from
// the table t.xml.csv; the other's rates are 0.8 times the anchor's, so the closest pairs are
// rows of the same rate point, all 0.8 apart: the first in row order (rows 1 and 5) is taken.
results::FolderContents TwoCurves(const std::string& pixfmt = "") {
  results::FolderContents contents;
  const double rates[] = {300, 600, 1200, 2400};
  int number = 0;
  for (const char* encoder : {"X264", "X265"}) {
    for (int i = 0; i < 4; ++i) {
      results::RowRecord row;
      row.table = "t.xml.csv";
      row.rowNumber = ++number;
      row.clip = "clips/a.yuv";
      row.width = 352;
      row.height = 288;
      row.pixfmt = pixfmt;
      row.encoder = encoder;
      row.bitrateKbps = rates[i] * (encoder[3] == '5' ? 0.8 : 1.0);
      row.psnrY = 32 + 3 * i;
      row.fps = 50;
      contents.rows.push_back(row);
    }
  }
  contents.tablesRead = contents.tablesFound = 1;
  return contents;
}

// Per-frame lines of rows 1 to 8, frames 0 to frames-1; row 5 differs from row 1 most at frame 3.
std::string FramesFile(int frames) {
  std::string text =
      "row,frame,type,psnr_y,psnr_u,psnr_v,ssim_y,ssim_u,ssim_v,ms_ssim,xpsnr_y,xpsnr_u,xpsnr_v,"
      "xpsnr,ciede2000\n";
  for (int row = 1; row <= 8; ++row) {
    for (int f = 0; f < frames; ++f) {
      const double psnr = 35 + (row == 5 && f == 3 ? 4 : row == 5 && f == 1 ? 2 : 0);
      text += std::to_string(row) + "," + std::to_string(f) + "," + (f == 0 ? "I" : "P") + "," +
              std::to_string(psnr) + ",40,40,0.95,0.95,0.95,,,,,,\n";
    }
  }
  return text;
}

Report Attached(const std::string& folder, const std::string& pixfmt = "") {
  Report report;
  std::string error;
  ReportOptions options;
  options.folder = folder;
  EXPECT_TRUE(BuildReport(TwoCurves(pixfmt), options, report, &error)) << error;
  AttachFrames(report, folder);
  return report;
}

TEST(AttachFrames, PairsComparableRowsAndShowsTheirFramesAndCrops) {
  TempDir dir;
  WriteFile(dir.File("t.xml.frames.csv"), FramesFile(6));
  // Both rows kept frames 1 and 5 at (64, 0); only the anchor kept frame 3; frame 1 has a second
  // common region with a larger error, and one only the other kept, with the largest.
  WriteFile(dir.File("t.xml.crops"),
            "zrharness-crops 1\n"
            "1 1 64 0 64 64 10 QUFB QkJC\n"
            "1 1 128 64 64 64 90 QUFB Q0ND\n"
            "1 3 0 0 64 64 99 QUFB RERE\n"
            "1 5 64 0 64 64 10 QUFB RUVF\n"
            "5 1 64 0 64 64 10 QUFB RkZG\n"
            "5 1 128 64 64 64 50 QUFB R0dH\n"
            "5 1 0 64 64 64 500 QUFB SUlJ\n"  // the other's worst region, not the anchor's
            "5 5 64 0 64 64 10 QUFB SEhI\n");
  const Report report = Attached(dir.path());
  EXPECT_TRUE(report.messages.empty()) << report.messages.front();
  ASSERT_EQ(report.framePairs.size(), 1u);
  const FramePair& pair = report.framePairs[0];
  EXPECT_EQ(pair.anchorPoint, 0);  // 300 and 240 kbit/s: the first of the closest pairs
  EXPECT_EQ(pair.testPoint, 0);
  EXPECT_EQ(pair.problem, "");
  ASSERT_EQ(pair.testFrames.size(), 6u);
  EXPECT_EQ(pair.mostDifferent, 3);
  EXPECT_NEAR(pair.difference, 4, 1e-9);
  // Frame 3 has no crop of the other's; of the frames both kept, frame 1 differs most, and
  // there the region with the larger error of the two.
  EXPECT_EQ(pair.cropProblem, "");
  EXPECT_EQ(pair.cropFrame, 1);
  EXPECT_EQ(pair.cropX, 128);
  EXPECT_EQ(pair.cropY, 64);
  EXPECT_EQ(pair.cropSource, "QUFB");
  EXPECT_EQ(pair.cropAnchor, "Q0ND");
  EXPECT_EQ(pair.cropTest, "R0dH");

  const std::string html = HtmlReport(report);
  EXPECT_EQ(CountOf(html, "<figure class=\"rd frames\">"), 1u);
  EXPECT_EQ(CountOf(html, "<rect class=\"band\""), 6u);
  EXPECT_NE(
      html.find("<title>frame 3 (P): anchor 35.000 dB, X265 39.000 dB, difference +4.000</title>"),
      std::string::npos)
      << html.substr(html.find("class=\"band\""), 300);
  EXPECT_EQ(CountOf(html, "<rect class=\"key\""), 2u);  // frame 0 of each row
  EXPECT_NE(html.find("src=\"data:image/png;base64,R0dH\""), std::string::npos);
  EXPECT_NE(html.find("Frame 1 (the most different frame of those both rows kept crops of)"),
            std::string::npos);
  // Every point with its values under the pointer.
  EXPECT_NE(html.find("X265\ntarget n/a\nbitrate 240.00 kbit/s\nPSNR-Y 32.000 dB"),
            std::string::npos);
  EXPECT_EQ(CountOf(html, "<g class=\"point\"><title>"), 8u);
  EXPECT_EQ(CountOf(html, "<path class=\"overlap\""), 1u);
}

// The caption says what the pictures are: the PNG's bit depth (from its header) and how the
// clip's samples were brought to it.
TEST(AttachFrames, TheCropsCaptionGivesThePngsBitDepthAndTheClipsFormat) {
  // The first bytes of an 8-bit RGB PNG of 64x64: signature, IHDR length and type, size, depth.
  const std::string png8 = results::Base64(std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16) +
                                           std::string("\0\0\0\x40\0\0\0\x40\x08\x02\0\0\0", 13));
  struct Case {
    const char* pixfmt;
    std::string png;
    const char* caption;
  };
  for (const Case& c : std::vector<Case>{
           {"yuv420p10le", png8,
            "8-bit RGB PNG of the clip's 10-bit 4:2:0 samples, scaled to 8 bits, chroma brought "
            "to the luma grid:"},
           {"yuv444p", png8, "8-bit RGB PNG of the clip's 8-bit 4:4:4 samples:"},
           {"", png8,  // a table without its sidecar: 8-bit 4:2:0
            "8-bit RGB PNG of the clip's 8-bit 4:2:0 samples, chroma brought to the luma grid:"},
           {"yuv422p12le", "QUFB",  // not a PNG: its depth is not said
            "RGB PNG of the clip's 12-bit 4:2:2 samples, chroma brought to the luma grid:"}}) {
    SCOPED_TRACE(c.pixfmt);
    TempDir dir;
    WriteFile(dir.File("t.xml.frames.csv"), FramesFile(6));
    WriteFile(dir.File("t.xml.crops"), "zrharness-crops 1\n1 1 64 0 64 64 10 " + c.png + " " +
                                           c.png + "\n5 1 64 0 64 64 10 " + c.png + " " + c.png +
                                           "\n");
    const Report report = Attached(dir.path(), c.pixfmt);
    ASSERT_EQ(report.framePairs.size(), 1u);
    EXPECT_EQ(report.framePairs[0].cropProblem, "");
    const std::string html = HtmlReport(report);
    EXPECT_NE(html.find(std::string("2x; ") + EscapeHtml(c.caption)), std::string::npos)
        << html.substr(html.find("Frame 1"), 300);
  }
}

TEST(AttachFrames, SaysWhyAPairHasNoChartOrNoCrops) {
  TempDir dir;
  Report report = Attached(dir.path());
  ASSERT_EQ(report.framePairs.size(), 1u);
  EXPECT_EQ(report.framePairs[0].problem, "no per-frame file t.xml.frames.csv");
  EXPECT_NE(HtmlReport(report).find("No per-frame values: no per-frame file t.xml.frames.csv."),
            std::string::npos);

  WriteFile(dir.File("t.xml.frames.csv"), FramesFile(3));
  report = Attached(dir.path());
  EXPECT_EQ(report.framePairs[0].problem, "");
  EXPECT_NE(HtmlReport(report).find("No crops: the batch kept no crops (no t.xml.crops)."),
            std::string::npos);

  WriteFile(dir.File("t.xml.crops"), "zrharness-crops 1\n1 - out of memory for the crops\n");
  report = Attached(dir.path());
  EXPECT_EQ(report.framePairs[0].cropProblem,
            "row 1 of t.xml.csv kept no crops: out of memory for the crops");

  WriteFile(dir.File("t.xml.frames.csv"), "frame,psnr\n0,40\n");
  report = Attached(dir.path());
  ASSERT_EQ(report.messages.size(), 1u);
  EXPECT_EQ(report.messages[0].rfind("t.xml.frames.csv:1: not a per-frame file", 0), 0u);
  EXPECT_EQ(report.framePairs[0].problem, "t.xml.frames.csv is not a per-frame file");
}

// A long clip's chart holds a bounded number of hover bands, each naming its frames.
TEST(AttachFrames, ALongClipsChartStaysBounded) {
  TempDir dir;
  WriteFile(dir.File("t.xml.frames.csv"), FramesFile(5000));
  const std::string html = HtmlReport(Attached(dir.path()));
  const size_t bands = CountOf(html, "<rect class=\"band\"");
  EXPECT_LE(bands, 1000u);
  EXPECT_GE(bands, 800u);
  EXPECT_EQ(CountOf(html, "frame 4999 (P)"), 1u);  // every frame still under the pointer
}

// Two configurations on clips clips of rates points each, in one table (rows numbered in order).
results::FolderContents ManyClips(int clips, int rates) {
  results::FolderContents contents;
  int number = 0;
  for (int k = 0; k < clips; ++k) {
    for (const char* encoder : {"X264", "X265"}) {
      for (int i = 0; i < rates; ++i) {
        results::RowRecord row;
        row.table = "t.xml.csv";
        row.rowNumber = ++number;
        row.clip = "clips/c" + std::to_string(k) + ".yuv";
        row.width = 352;
        row.height = 288;
        row.encoder = encoder;
        row.bitrateKbps = 300 * (1 << i) * (encoder[3] == '5' ? 0.8 : 1.0);
        row.psnrY = 32 + 3 * i + (encoder[3] == '5' ? 0.5 : 0);
        row.ssimY = 1 - std::pow(10, -(row.psnrY - 18) / 13);
        row.fps = 50;
        contents.rows.push_back(row);
      }
    }
  }
  contents.tablesRead = contents.tablesFound = 1;
  return contents;
}

// A folder with more points than a page draws: the page shows the first clips in full (their RD
// curves, cells and per-frame pairs), the means of every clip, and says so; it arrives in pieces
// that together are the page. A small folder's page says nothing of it.
TEST(LargeFolder, ThePageShowsTheFirstClipsAndTheMeansOfAllAndSaysSo) {
  Report report;
  std::string error;
  ReportOptions options;
  options.folder = "big";
  ASSERT_TRUE(BuildReport(ManyClips(3000, 4), options, report, &error)) << error;
  // 8 points a clip: 2500 clips hold 20,000 points; the clip that passes them is the first not
  // shown.
  const size_t shown = ClipsShown(report);
  EXPECT_EQ(shown, static_cast<size_t>(kMaxPointsShown / 8));
  AttachFrames(report, "big");
  EXPECT_EQ(report.framePairs.size(), shown);
  std::vector<size_t> pieces;
  std::string streamed;
  WriteHtmlReport(report, [&](const std::string& piece) {
    pieces.push_back(piece.size());
    streamed += piece;
  });
  EXPECT_GT(pieces.size(), 1u);
  for (const size_t size : pieces) EXPECT_LT(size, 2u << 20);
  const std::string html = HtmlReport(report);
  EXPECT_EQ(streamed, html);
  EXPECT_NE(html.find("aggregates of all 3000 clips (the means); the RD curves, per-clip cells "
                      "and per-frame charts of the first " +
                      std::to_string(shown)),
            std::string::npos);
  EXPECT_EQ(CountOf(html, "<figure class=\"rd\"><figcaption>"), shown);
  EXPECT_EQ(CountOf(html, "Mean of all 3000 clips"), 2u);
  const std::string last = "clips/c" + std::to_string(shown - 1) + ".yuv";
  const std::string first = "clips/c" + std::to_string(shown) + ".yuv";
  EXPECT_NE(html.find(last), std::string::npos);
  EXPECT_EQ(html.find(first), std::string::npos);

  Report small;
  ASSERT_TRUE(BuildReport(ManyClips(3, 4), options, small, &error)) << error;
  EXPECT_EQ(ClipsShown(small), 3u);
  EXPECT_EQ(HtmlReport(small).find("aggregates of all"), std::string::npos);
}

// zrreport's analyses of a large folder hold only what its outputs read: the rows behind the
// points of the clips the page shows, and for each other metric the curves of those clips. The
// page, bdrate.csv and the text are those of analyses that hold everything.
TEST(LargeFolder, TheLeanAnalysesOfTheOutputsGiveTheSameOutputs) {
  const results::FolderContents contents = ManyClips(3000, 4);
  const int ssim = metric::FindAxis("ssim-db");
  auto build = [&](int metric, bool lean) {
    Report report;
    std::string error;
    ReportOptions options;
    options.folder = "big";
    options.metric = metric;
    if (lean) options.rowsForPoints = kMaxPointsShown;
    EXPECT_TRUE(BuildReport(contents, options, report, &error)) << error;
    return report;
  };
  struct Outputs {
    std::string html, csv, text;
  };
  auto outputs = [](Report& analysis, const Report& other) {
    AttachFrames(analysis, "big");
    Outputs made;
    WriteHtmlReport(analysis, {&analysis, &other},
                    [&](const std::string& piece) { made.html += piece; });
    made.csv = BdRateCsv(analysis, {&analysis, &other});
    made.text = TextTable(analysis);
    return made;
  };
  Report full = build(0, false), fullOther = build(ssim, false);
  Report lean = build(0, true), leanOther = build(ssim, true);
  const size_t shown = ClipsShown(lean);
  ASSERT_EQ(shown, static_cast<size_t>(kMaxPointsShown / 8));
  for (const Curve& curve : lean.curves) {
    EXPECT_EQ(curve.rows.size(), curve.clip < shown ? curve.points.size() : 0u) << curve.clip;
  }
  KeepCurvesOfFirstClips(leanOther, ClipsShown(leanOther) + 1);
  EXPECT_EQ(leanOther.curves.size(), 2 * (shown + 1));
  EXPECT_EQ(leanOther.curveAt[1][shown + 1], -1);
  const Outputs a = outputs(full, fullOther), b = outputs(lean, leanOther);
  EXPECT_NE(a.html.find("<section class=\"metric\" id=\"metric-ssim-db\">"), std::string::npos);
  EXPECT_TRUE(a.html == b.html);
  EXPECT_TRUE(a.csv == b.csv);
  EXPECT_TRUE(a.text == b.text);
}

// The per-frame charts together draw a bounded number of frames; the pairs beyond say so, and
// the per-frame file keeps only the rows of the pairs shown.
TEST(LargeFolder, PerFrameChartsStopAtTheirBudget) {
  TempDir dir;
  // 120 clips of one rate point each: 240 rows of 250 frames, a pair 500 frames.
  constexpr int kClips = 120, kFrames = 250;
  std::string text =
      "row,frame,type,psnr_y,psnr_u,psnr_v,ssim_y,ssim_u,ssim_v,ms_ssim,xpsnr_y,xpsnr_u,xpsnr_v,"
      "xpsnr,ciede2000\n";
  for (int row = 1; row <= 2 * kClips; ++row) {
    for (int f = 0; f < kFrames; ++f) {
      text += std::to_string(row) + "," + std::to_string(f) + ",P,35,40,40,0.95,0.95,0.95,,,,,,\n";
    }
  }
  WriteFile(dir.File("t.xml.frames.csv"), text);
  Report report;
  std::string error;
  ReportOptions options;
  options.folder = dir.path();
  ASSERT_TRUE(BuildReport(ManyClips(kClips, 1), options, report, &error)) << error;
  AttachFrames(report, dir.path());
  ASSERT_EQ(report.framePairs.size(), static_cast<size_t>(kClips));
  const size_t drawn = kMaxFramesShown / (2 * kFrames);
  for (size_t i = 0; i < report.framePairs.size(); ++i) {
    const FramePair& pair = report.framePairs[i];
    if (i < drawn) {
      EXPECT_EQ(pair.problem, "") << i;
      EXPECT_EQ(pair.testFrames.size(), static_cast<size_t>(kFrames));
    } else {
      EXPECT_EQ(pair.problem, "not drawn: the page's per-frame charts hold " +
                                  std::to_string(kMaxFramesShown) + " frames at most")
          << i;
    }
  }
}

}  // namespace
}  // namespace report
