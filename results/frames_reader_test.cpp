#include "results/frames_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace results {
namespace {

// The metric table's written per-frame columns (ms_ssim the first of them).
int WrittenExtraColumns() {
  // A name that begins with '.' marks a value with no column in the file, so it adds 0 here; any
  // other name adds 1. The header test below skips names by the same condition, and the two must
  // stay alike.
  int count = 0;
  for (const metric::Metric& m : metric::kMetrics) {
    for (int k = 0; k < m.frameValueCount; ++k) count += m.frameValues[k][0] != '.';
  }
  return count;
}

// The header of a per-frame file as the harness wrote it with today's metric table before the
// rows' scale columns.
const char kTodaysHeader[] =
    "row,frame,type,psnr_y,psnr_u,psnr_v,ssim_y,ssim_u,ssim_v,ms_ssim,xpsnr_y,xpsnr_u,xpsnr_v,"
    "xpsnr,ciede2000";

TEST(ParseFramesFile, ReadsEveryRowsFramesAndCountsBadLinesOnce) {
  const std::string text = std::string(kTodaysHeader) +
                           "\n1,0,I,40.5,42,43,0.98,0.97,0.96,,,,,,\n"
                           // The extra metrics where measured: MS-SSIM, XPSNR, CIEDE2000.
                           "1,1,,inf,nan,-nan,1.000000,0.5,0.5,0.95,40,41,42,40.5,1.25\n"
                           "2,0,P,30,31,32,0.9,0.9,0.9,,,,,,\n"
                           "2,1,B,30,31,32,0.9,0.9,0.9,,,,,,\n"  // no such type
                           "2,x,P,30,31,32,0.9,0.9,0.9,,,,,,\r\n"
                           "3,0,P,30,31\n";
  FramesByRow rows;
  std::vector<std::string> messages;
  ASSERT_TRUE(ParseFramesFile("t.xml.frames.csv", text, rows, messages));
  // Row 3 had just the short line, so it must leave no entry at all, not an empty one. The size is
  // checked before rows is indexed, because indexing could add a row.
  ASSERT_EQ(rows.size(), 2u);
  ASSERT_EQ(rows[1].size(), 2u);
  EXPECT_EQ(rows[1][0].type, 'I');
  EXPECT_EQ(rows[1][0].psnr[0], 40.5);
  // An empty type cell is valid and reads as 0, not as a bad line.
  EXPECT_EQ(rows[1][1].type, 0);
  EXPECT_EQ(rows[1][1].psnr[0], INFINITY);
  // Both "nan" and "-nan" must be accepted. They are tested with isnan because a not-a-number
  // equals nothing, itself included.
  EXPECT_TRUE(std::isnan(rows[1][1].psnr[1]) && std::isnan(rows[1][1].psnr[2]));
  EXPECT_TRUE(std::isnan(rows[1][0].extra[metric::FrameValueAt("ms_ssim")]) &&
              std::isnan(rows[1][0].extra[metric::FrameValueAt("ciede2000")]));  // empty cells
  EXPECT_EQ(rows[1][1].extra[metric::FrameValueAt("ms_ssim")], 0.95);
  EXPECT_EQ(rows[1][1].extra[metric::FrameValueAt("xpsnr_y")], 40);
  EXPECT_EQ(rows[1][1].extra[metric::FrameValueAt("xpsnr")], 40.5);
  EXPECT_EQ(rows[1][1].extra[metric::FrameValueAt("ciede2000")], 1.25);
  // Of row 2's three lines the one for frame 0 survives, so bad lines do not take the row's good
  // frames with them.
  ASSERT_EQ(rows[2].size(), 1u);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0],
            "t.xml.frames.csv:5: type is not I, i, P or empty (\"B\"); 3 per-frame lines of the "
            "file left out");
}

// The writer's columns: PSNR and SSIM per plane, then every written frame value of the metric
// table in its order.
TEST(ParseFramesFile, TheHeaderIsTheWritersOwn) {
  // The header is rebuilt here from the metric table instead of copied, so a metric added to the
  // table changes both sides. The scale columns come after all metric columns.
  std::string header = "row,frame,type,psnr_y,psnr_u,psnr_v,ssim_y,ssim_u,ssim_v";
  for (const metric::Metric& m : metric::kMetrics) {
    for (int k = 0; k < m.frameValueCount; ++k) {
      if (m.frameValues[k][0] != '.') header += std::string(",") + m.frameValues[k];
    }
  }
  EXPECT_EQ(FramesHeader(), header + ",scale,encodedWidth,encodedHeight");
}

// Columns are found by name: a file of an older harness (no extra metrics' columns, no type) and
// one of a newer harness (a column this reader does not know, anywhere) give the same frames; the
// unknown column is named once.
TEST(ParseFramesFile, ReadsColumnsByNameFromOlderAndNewerFiles) {
  // The first case fills the first extra column with 0.95 and leaves the others empty: with six
  // written columns that is five commas, and ",1,0,0" then lands on the three scale columns. Too
  // few or too many commas would shift those values.
  struct Case {
    const char* name;
    std::string text;
    std::string message;  // "" for none
    bool hasMsSsim;
  } cases[] = {
      {"today's file",
       FramesHeader() + "\n1,0,I,40.5,42,43,0.98,0.97,0.96,0.95" +
           std::string(static_cast<size_t>(WrittenExtraColumns() - 1), ',') + ",1,0,0\n",
       "", true},
      {"a file before the scale columns",
       std::string(kTodaysHeader) + "\n1,0,I,40.5,42,43,0.98,0.97,0.96,0.95,,,,,\n", "", true},
      {"an older file",
       "row,frame,psnr_y,psnr_u,psnr_v,ssim_y,ssim_u,ssim_v\n1,0,40.5,42,43,0.98,0.97,0.96\n", "",
       false},
      {"a newer file",
       "row,frame,type,vmaf_new,psnr_y,psnr_u,psnr_v,ssim_y,ssim_u,ssim_v,ms_ssim,later\n"
       "1,0,I,93.5,40.5,42,43,0.98,0.97,0.96,0.95,x\n",
       "t.frames.csv:1: columns vmaf_new, later not known to this zrreport: ignored", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FramesByRow rows;
    std::vector<std::string> messages;
    ASSERT_TRUE(ParseFramesFile("t.frames.csv", c.text, rows, messages));
    ASSERT_EQ(rows[1].size(), 1u);
    EXPECT_EQ(rows[1][0].psnr[0], 40.5);
    EXPECT_EQ(rows[1][0].ssim[2], 0.96);
    // This one check serves both kinds of file: with the column the value equals 0.95 and the
    // comparison is true; without it the comparison must be false, as it is for a not-a-number.
    EXPECT_EQ(rows[1][0].extra[metric::FrameValueAt("ms_ssim")] == 0.95, c.hasMsSsim);
    EXPECT_TRUE(std::isnan(rows[1][0].extra[metric::FrameValueAt("xpsnr")]));
    if (c.message.empty()) {
      // The streamed messages[0] is evaluated only when the check fails, that is when a message
      // exists, so an empty list is not indexed.
      EXPECT_TRUE(messages.empty()) << messages[0];
    } else {
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_EQ(messages[0], c.message);
    }
  }
}

TEST(ParseFramesFile, AnotherFileIsRefusedWithItsName) {
  FramesByRow rows;
  std::vector<std::string> messages;
  EXPECT_FALSE(ParseFramesFile("x.frames.csv", "a,b\n1,2\n", rows, messages));
  EXPECT_TRUE(rows.empty());
  ASSERT_EQ(messages.size(), 1u);
  // rfind with start position 0 can match only at the beginning, so this tests a prefix and leaves
  // the rest of the message free to change.
  EXPECT_EQ(messages[0].rfind("x.frames.csv:1: not a per-frame file", 0), 0u) << messages[0];
}

TEST(ParseCropsFile, ReadsCropsAndReasonsAndRefusesWhatCouldBreakThePage) {
  const std::string text = std::string(kCropsHeader) +
                           "\n1 5 64 0 64 64 1234 iVBORw0K QUJD\n"
                           "1 9 0 0 64 64 99 iVBORw0K QUJD\n"
                           "2 - the picture is too small to crop\n"
                           "3 5 64 0 64 64 1 iVBORw0K \"><script>\n"  // not base64
                           "3 5 64 0 0 64 1 iVBORw0K QUJD\n";         // no width
  CropsByRow rows;
  std::vector<std::string> messages;
  ASSERT_TRUE(ParseCropsFile("t.xml.crops", text, rows, messages));
  ASSERT_EQ(rows.crops[1].size(), 2u);
  const CropRecord& crop = rows.crops[1][0];
  EXPECT_EQ(crop.frame, 5);
  EXPECT_EQ(crop.x, 64);
  EXPECT_EQ(crop.width, 64);
  EXPECT_EQ(crop.sse, 1234);
  EXPECT_EQ(crop.sourceBase64, "iVBORw0K");
  EXPECT_EQ(crop.decodeBase64, "QUJD");
  EXPECT_EQ(rows.none[2], "the picture is too small to crop");
  // Asked with count, since indexing would create the entry whose absence is being checked.
  EXPECT_EQ(rows.crops.count(3), 0u);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0],
            "t.xml.crops:5: an image is not base64; 2 crop lines of the file left out");
  // Cleared so that the one message counted below comes from the refused call.
  messages.clear();
  EXPECT_FALSE(ParseCropsFile("t.xml.crops", "zrharness-crops 2\n", rows, messages));
  ASSERT_EQ(messages.size(), 1u);
}

TEST(FramesFileOf, NamesTheFilesBesideATable) {
  EXPECT_EQ(FramesFileOf("t.xml.csv"), "t.xml.frames.csv");
  EXPECT_EQ(FramesFileOf("t.xml.json"), "t.xml.frames.csv");
  EXPECT_EQ(CropsFileOf("t.xml.json"), "t.xml.crops");
  // A name that ends in neither table extension gives an empty name.
  EXPECT_EQ(CropsFileOf("notes.txt"), "");
}

}  // namespace
// Only the rows asked for are kept; the others' lines are still checked.
TEST(ParseFramesFile, KeepsOnlyTheRowsAskedForAndChecksEveryLine) {
  const std::string text =
      "row,frame,type,psnr_y,psnr_u,psnr_v,ssim_y,ssim_u,ssim_v,ms_ssim,xpsnr_y,xpsnr_u,xpsnr_v,"
      "xpsnr,ciede2000\n1,0,I,35,40,40,0.95,0.95,0.95,,,,,,\n2,0,I,36,40,40,0.95,0.95,0.95,,,,,,\n"
      "3,0,I,x,40,40,0.95,0.95,0.95,,,,,,\n";
  FramesByRow rows;
  std::vector<std::string> messages;
  const std::set<int> only = {2};
  ASSERT_TRUE(ParseFramesFile("t.xml.frames.csv", text, rows, messages, &only));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows.at(2)[0].psnr[0], 36);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("t.xml.frames.csv:4:"), std::string::npos) << messages[0];
}

}  // namespace results
