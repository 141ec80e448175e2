#include "metric/metric_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace {

// The extra metrics' names in table order, separated by separator.
std::string TableNames(const char* separator) {
  std::string names;
  for (const metric::Metric& m : metric::kMetrics) {
    if (m.bit == 0) continue;
    names += (names.empty() ? "" : separator) + std::string(m.name);
  }
  return names;
}

TEST(MetricTable, NamesParseIntoBitsAndBack) {
  unsigned bits = 0;
  // "all": every metric that needs nothing beyond the two clips (not VMAF's, with their models).
  EXPECT_EQ(metric::ParseNames("all", &bits), "");
  // "all": every metric that needs nothing beyond the two clips (not VMAF's, with their models).
  EXPECT_EQ(bits, metric::kAllNamedMetrics);
  EXPECT_EQ(TableNames(",").rfind("ms-ssim,xpsnr,ciede2000", 0), 0u);
  EXPECT_EQ(metric::Names(bits), "ms-ssim,xpsnr,ciede2000,psnr-hvs");
  EXPECT_EQ(metric::ParseNames("vmaf,all,vmaf-neg", &bits), "");
  EXPECT_EQ(metric::Names(bits), "ms-ssim,xpsnr,ciede2000,vmaf,vmaf-neg,psnr-hvs");
  EXPECT_EQ(metric::kModelMetrics & metric::kAllNamedMetrics, 0u);
  EXPECT_EQ(metric::kModelMetrics | metric::kAllNamedMetrics, metric::kAllExtraMetrics);
  EXPECT_EQ(metric::ParseNames(" xpsnr , ms-ssim", &bits), "");
  EXPECT_EQ(metric::Names(bits), "ms-ssim,xpsnr");
  EXPECT_EQ(metric::ParseNames("", &bits), "");
  EXPECT_EQ(bits, 0u);
  bits = 7;
  EXPECT_EQ(metric::ParseNames("psnr", &bits), "\"psnr\" is not a metric (the metrics are " +
                                                   TableNames(", ") +
                                                   " or all, separated by commas)");
  EXPECT_EQ(bits, 7u);  // left as it was
  EXPECT_NE(metric::ParseNames("xpsnr,", &bits), "");
}

// Every row is whole: a unique name and bit, values within the bounds, axes that name values the
// row has, names every layer can find it by. A row planted with a fault fails here.
TEST(MetricTable, EveryRowIsWholeAndFoundByItsNames) {
  std::set<std::string> names, keys, columns, axes;
  unsigned bits = 0;
  for (int m = 0; m < metric::kMetricCount; ++m) {
    const metric::Metric& row = metric::kMetrics[m];
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(names.insert(row.name).second);
    EXPECT_EQ(metric::Find(row.name), m);
    EXPECT_EQ(metric::IndexOf(row.name), m);
    EXPECT_STRNE(row.title, "");
    EXPECT_STRNE(row.pooling, "");
    EXPECT_EQ(bits & row.bit, 0u) << "a bit shared by two rows";
    bits |= row.bit;
    if (row.bit != 0) {
      EXPECT_EQ(row.bit & (row.bit - 1), 0u) << "one bit per row";
      EXPECT_GT(row.rowValueCount, 0);
      EXPECT_GT(row.frameValueCount, 0);
    }
    EXPECT_LE(row.minBitDepth, row.maxBitDepth);
    EXPECT_GE(row.minBitDepth, 8);
    EXPECT_LE(row.maxBitDepth, 16);
    ASSERT_LE(row.frameValueCount, metric::kMaxValues);
    ASSERT_LE(row.rowValueCount, metric::kMaxValues);
    ASSERT_LE(row.axisCount, metric::kMaxAxes);
    EXPECT_GT(row.axisCount, 0) << "every metric can be compared on";
    for (int k = 0; k < row.frameValueCount; ++k) {
      EXPECT_TRUE(columns.insert(row.frameValues[k]).second) << row.frameValues[k];
      EXPECT_EQ(metric::FrameValueAt(row.frameValues[k]), metric::FrameValueOffset(m) + k);
    }
    for (int k = 0; k < row.rowValueCount; ++k) {
      EXPECT_TRUE(keys.insert(row.rowValues[k]).second) << row.rowValues[k];
      EXPECT_EQ(metric::RowValueAt(row.rowValues[k]), metric::RowValueOffset(m) + k);
    }
    for (int a = 0; a < row.axisCount; ++a) {
      const metric::Axis& axis = row.axes[a];
      EXPECT_TRUE(axes.insert(axis.name).second) << axis.name;
      EXPECT_STRNE(axis.caption, "");
      // PSNR and SSIM have their fixed values; an extra metric's axis draws its own.
      EXPECT_EQ(axis.source == metric::AxisSource::kRowValue, row.bit != 0) << axis.name;
      if (axis.source == metric::AxisSource::kRowValue) {
        EXPECT_GE(axis.rowValue, 0);
        EXPECT_LT(axis.rowValue, row.rowValueCount) << axis.name;
        EXPECT_GE(axis.frameValue, 0);
        ASSERT_LT(axis.frameValue, row.frameValueCount) << axis.name;
        EXPECT_NE(row.frameValues[axis.frameValue][0], '.') << "an axis draws a written column";
      }
      const int index = metric::FindAxis(axis.name);
      ASSERT_GE(index, 0);
      EXPECT_EQ(metric::AxisAt(index).metric, m);
      EXPECT_EQ(metric::AxisAt(index).axis, &axis);
    }
  }
  EXPECT_EQ(bits, metric::kAllExtraMetrics);
  EXPECT_EQ(metric::Find("no-such-metric"), -1);
  EXPECT_EQ(metric::FindAxis("no-such-axis"), -1);
  EXPECT_EQ(metric::FrameValueAt("psnr_y"), -1);  // PSNR's columns are the record's own
}

TEST(MetricTable, AxisListsFollowTheTable) {
  std::vector<std::string> names;
  for (const metric::Metric& m : metric::kMetrics) {
    for (int a = 0; a < m.axisCount; ++a) names.push_back(m.axes[a].name);
  }
  std::string list, choice;
  for (size_t k = 0; k < names.size(); ++k) {
    list += (k == 0 ? "" : k + 1 == names.size() ? " or " : ", ") + names[k];
    choice += (k == 0 ? "" : "|") + names[k];
  }
  EXPECT_EQ(metric::AxisNameList(), list);
  EXPECT_EQ(metric::AxisNameChoice(), choice);
  EXPECT_EQ(choice.rfind("psnr-y|psnr-yuv|ssim-db|ms-ssim-db|xpsnr-y|xpsnr|ciede2000", 0), 0u);
  EXPECT_EQ(metric::AxisAt(0).axis->name, std::string("psnr-y"));  // the default
}

TEST(MetricTable, ValuesStartNotMeasured) {
  const metric::PerFrame frame;
  for (int k = 0; k < metric::kFrameValueCount; ++k) EXPECT_TRUE(std::isnan(frame[k]));
  const metric::PerRow row;
  for (int k = 0; k < metric::kRowValueCount; ++k) EXPECT_TRUE(std::isnan(row[k]));
}

}  // namespace
