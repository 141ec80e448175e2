// The metric table: one row per quality metric, with every fact about it the layers above need.
// The configuration reader and -compare -metrics take its names, the result records hold each
// metric's values at its place in the table (FrameValueOffset, RowValueOffset), the record schema
// makes the sidecar keys and per-frame columns from it, zrreport's -metric axes and captions come
// from it, and the messages and --help texts print its lists. A metric is added as a row here and
// its measurer in quality/ (docs/architecture.md, "Adding a metric"); nothing else names it.
//
// PSNR and SSIM are rows too (bit 0): every row measures them, their values have fixed places in
// the records (the table's byte-exact columns), and the table gives their axes. The others are
// the extra metrics, measured when a case or batch asks for them.
#ifndef ZRHARNESS_METRIC_METRIC_TABLE_H_
#define ZRHARNESS_METRIC_METRIC_TABLE_H_

#include <limits>
#include <string>

namespace metric {

// The most values one metric keeps per frame or per row, and the most axes it offers zrreport.
constexpr int kMaxValues = 8;
constexpr int kMaxAxes = 2;

enum class Better { kHigher, kLower };

// Where zrreport finds a row's value of an axis: one of the metric's row values, or one of the
// values PSNR and SSIM give every row.
enum class AxisSource { kRowValue, kPsnrY, kPsnrYuv611, kSsimDbY };
// What an axis draws for one frame: the frame's value as it is, or as -10 log10(1 - value) (an
// SSIM-like value in dB).
enum class FrameScale { kAsIs, kDbOfOneMinus };

// One quality axis zrreport compares rows on.
struct Axis {
  const char* name;     // zrreport -metric NAME
  const char* caption;  // the axis caption; a lower-is-better metric is drawn negated
  AxisSource source;
  int rowValue;    // with kRowValue: the index into the metric's rowValues
  int frameValue;  // with kRowValue: the index into the metric's frameValues drawn per frame
  FrameScale frameScale;
};

struct Metric {
  unsigned bit;       // its bit in a set of metrics; 0 for PSNR and SSIM, which are always measured
  const char* name;   // as -compare -metrics and a case's metrics="..." name it
  const char* title;  // as console lines and messages name it
  Better better;
  const char* unit;     // of its row values
  const char* pooling;  // how the frames' values make the row's
  // What it measures: bit depths, 4:2:0 only, even sizes only, the smallest width and height (0:
  // any) and why there is one.
  int minBitDepth, maxBitDepth;
  bool only420, evenSizes;
  int minSide;
  const char* minSideWhy;
  // Its values of each frame, by the per-frame file's column name; a name beginning with '.' is
  // kept for the pooling only, never written.
  int frameValueCount;
  const char* frameValues[kMaxValues];
  // Its values of the row, by key under "quality" in the sidecar and the row files.
  int rowValueCount;
  const char* rowValues[kMaxValues];
  int axisCount;
  Axis axes[kMaxAxes];
  // The model file it scores with (a VMAF model's name, found at run time: docs/metrics.md), ""
  // for a metric that needs nothing beyond the two clips. "all" names the metrics without one.
  const char* model;
};

// The rows. PSNR and SSIM first, then the extra metrics in the order their values are written.
// Not formatted by clang-format: one row per metric, its fields in the order of Metric.
// clang-format off
inline constexpr Metric kMetrics[] = {
    {0, "psnr", "PSNR", Better::kHigher, "dB", "mean of the frames' values, per plane",
     8, 16, false, false, 0, "",
     0, {},
     0, {},
     2, {{"psnr-y", "PSNR-Y (dB)", AxisSource::kPsnrY, 0, 0, FrameScale::kAsIs},
         {"psnr-yuv", "PSNR-YUV 6:1:1 (dB)", AxisSource::kPsnrYuv611, 0, 0, FrameScale::kAsIs}}, ""},
    {0, "ssim", "SSIM", Better::kHigher, "", "mean of the frames' values, per plane",
     8, 16, false, false, 0, "",
     0, {},
     0, {},
     1, {{"ssim-db", "SSIM-Y (dB)", AxisSource::kSsimDbY, 0, 0, FrameScale::kAsIs}}, ""},
    {1u << 0, "ms-ssim", "MS-SSIM", Better::kHigher, "", "mean of the frames' values",
     8, 16, true, true, 176, "for its five scales",
     1, {"ms_ssim"},
     2, {"msSsim", "msSsimDb"},
     1, {{"ms-ssim-db", "MS-SSIM-Y (dB)", AxisSource::kRowValue, 1, 0, FrameScale::kDbOfOneMinus}}, ""},
    {1u << 1, "xpsnr", "XPSNR", Better::kHigher, "dB",
     "from the frames' weighted squared errors, per plane",
     8, 16, true, true, 0, "",
     7, {".sse_y", ".sse_u", ".sse_v", "xpsnr_y", "xpsnr_u", "xpsnr_v", "xpsnr"},
     4, {"xpsnr.y", "xpsnr.u", "xpsnr.v", "xpsnr.combined"},
     2, {{"xpsnr-y", "XPSNR-Y (dB)", AxisSource::kRowValue, 0, 3, FrameScale::kAsIs},
         {"xpsnr", "XPSNR 4:1:1 (dB)", AxisSource::kRowValue, 3, 6, FrameScale::kAsIs}}, ""},
    {1u << 2, "ciede2000", "CIEDE2000", Better::kLower, "Delta-E00", "mean of the frames' values",
     8, 16, true, true, 0, "",
     1, {"ciede2000"},
     1, {"ciede2000"},
     1, {{"ciede2000", "-CIEDE2000 (negated Delta-E00, higher is better)", AxisSource::kRowValue,
          0, 0, FrameScale::kAsIs}}, ""},
    {1u << 3, "vmaf", "VMAF", Better::kHigher, "", "mean of the frames' scores (model vmaf_v0.6.1)",
     8, 12, true, true, 64, "for its coarsest scales",
     7, {"vmaf", ".vmaf_vif0", ".vmaf_vif1", ".vmaf_vif2", ".vmaf_vif3", ".vmaf_adm2", ".vmaf_motion"},
     1, {"vmaf"},
     1, {{"vmaf", "VMAF", AxisSource::kRowValue, 0, 0, FrameScale::kAsIs}}, "vmaf_v0.6.1"},
    {1u << 4, "vmaf-neg", "VMAF NEG", Better::kHigher, "",
     "mean of the frames' scores (model vmaf_v0.6.1neg)",
     8, 12, true, true, 64, "for its coarsest scales",
     7, {"vmaf_neg", ".vmaf_neg_vif0", ".vmaf_neg_vif1", ".vmaf_neg_vif2", ".vmaf_neg_vif3",
         ".vmaf_neg_adm2", ".vmaf_neg_motion"},
     1, {"vmafNeg"},
     1, {{"vmaf-neg", "VMAF NEG", AxisSource::kRowValue, 0, 0, FrameScale::kAsIs}}, "vmaf_v0.6.1neg"},
    {1u << 5, "vmaf-4k", "VMAF 4K", Better::kHigher, "",
     "mean of the frames' scores (model vmaf_4k_v0.6.1)",
     8, 12, true, true, 64, "for its coarsest scales",
     7, {"vmaf_4k", ".vmaf_4k_vif0", ".vmaf_4k_vif1", ".vmaf_4k_vif2", ".vmaf_4k_vif3",
         ".vmaf_4k_adm2", ".vmaf_4k_motion"},
     1, {"vmaf4k"},
     1, {{"vmaf-4k", "VMAF 4K", AxisSource::kRowValue, 0, 0, FrameScale::kAsIs}}, "vmaf_4k_v0.6.1"},
    {1u << 6, "psnr-hvs", "PSNR-HVS", Better::kHigher, "dB", "mean of the frames' values, per plane",
     8, 12, true, true, 16, "for its 8x8 blocks in chroma",
     4, {"psnr_hvs_y", "psnr_hvs_cb", "psnr_hvs_cr", "psnr_hvs"},
     4, {"psnrHvs.y", "psnrHvs.cb", "psnrHvs.cr", "psnrHvs.combined"},
     2, {{"psnr-hvs", "PSNR-HVS (dB)", AxisSource::kRowValue, 3, 3, FrameScale::kAsIs},
         {"psnr-hvs-y", "PSNR-HVS-Y (dB)", AxisSource::kRowValue, 0, 0, FrameScale::kAsIs}}, ""},
};
// clang-format on
constexpr int kMetricCount = static_cast<int>(sizeof kMetrics / sizeof kMetrics[0]);

// Returns the place of metric m's first value in a record's per-frame (row) values.
constexpr int FrameValueOffset(int m) {
  int offset = 0;
  for (int i = 0; i < m; ++i) offset += kMetrics[i].frameValueCount;
  return offset;
}
constexpr int RowValueOffset(int m) {
  int offset = 0;
  for (int i = 0; i < m; ++i) offset += kMetrics[i].rowValueCount;
  return offset;
}
// The values every frame (row) record holds for the metrics, all of them together.
constexpr int kFrameValueCount = FrameValueOffset(kMetricCount);
constexpr int kRowValueCount = RowValueOffset(kMetricCount);

// The metrics' values of one frame or one row, each at its place in the table; not-a-number
// where not measured.
template <int N>
struct Values {
  double at[N > 0 ? N : 1];
  Values() {
    for (double& value : at) value = std::numeric_limits<double>::quiet_NaN();
  }
  double& operator[](int index) { return at[index]; }
  const double& operator[](int index) const { return at[index]; }
};
using PerFrame = Values<kFrameValueCount>;
using PerRow = Values<kRowValueCount>;

// Every extra metric's bit; those that score with a model file; those "all" names (the others).
constexpr unsigned AllBits() {
  unsigned bits = 0;
  for (const Metric& m : kMetrics) bits |= m.bit;
  return bits;
}
constexpr unsigned kAllExtraMetrics = AllBits();
constexpr unsigned ModelBits() {
  unsigned bits = 0;
  for (const Metric& m : kMetrics) {
    if (m.model[0] != '\0') bits |= m.bit;
  }
  return bits;
}
constexpr unsigned kModelMetrics = ModelBits();
constexpr unsigned kAllNamedMetrics = kAllExtraMetrics & ~kModelMetrics;

// Returns the index of the row named name (as -metrics names it), or -1.
int Find(const std::string& name);
// The same, for constant expressions.
constexpr bool SameName(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}
constexpr int IndexOf(const char* name) {
  for (int m = 0; m < kMetricCount; ++m) {
    if (SameName(kMetrics[m].name, name)) return m;
  }
  return -1;
}

// Parses a list of extra metric names (separated by commas, blanks around them allowed, or
// "all": every metric without a model file; "" is none) into *bits. Returns "" or what is wrong with the text, naming the bad entry;
// *bits is then left as it was.
std::string ParseNames(const std::string& text, unsigned* bits);
// Returns the names of the extra metrics in bits, comma-separated, in table order.
std::string Names(unsigned bits);
// Returns the extra metrics' names as a list for messages: "ms-ssim, xpsnr, ciede2000" (with
// separator between them).
std::string NameList(const char* separator = ", ");

// Returns the flat index of the per-frame value named column ("xpsnr_y", ".sse_y") or of the row
// value named key ("xpsnr.y") in a record, or -1.
int FrameValueAt(const std::string& column);
int RowValueAt(const std::string& key);

// zrreport's axes, every row's in table order.
struct AxisRef {
  int metric;  // its row
  const Axis* axis;
};
int AxisCount();
AxisRef AxisAt(int index);
// Returns the index of the axis named name, or -1.
int FindAxis(const std::string& name);
// Returns the axes' names for messages, "a, b or c", or for a usage line, "a|b|c".
std::string AxisNameList();
std::string AxisNameChoice();

}  // namespace metric

#endif  // ZRHARNESS_METRIC_METRIC_TABLE_H_
