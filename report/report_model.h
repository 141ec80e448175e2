// The analysis of one result folder: rows grouped into RD curves, each configuration's BD-rate
// and BD-quality against the anchor for every clip, their means, and every curve or row left out
// with its reason. Built once from what the reader gave; the writers (text, CSV, HTML) only read
// it.
#ifndef ZRHARNESS_REPORT_REPORT_MODEL_H_
#define ZRHARNESS_REPORT_REPORT_MODEL_H_

#include <string>
#include <vector>

#include "metric/metric_table.h"
#include "report/bd_rate.h"
#include "results/result_reader.h"

namespace report {

// Quality values above this (and +inf, lossless rows) are drawn and compared as this value.
constexpr double kQualityCeiling = 100.0;

// The values a real encode can give. A row with a value outside them is damaged (an edited or
// corrupted file): it is left out with a message before anything is grouped or drawn, so no axis
// ever spans a range that doubles cannot divide into ticks.
constexpr double kMinBitrateKbps = 1e-3;  // one bit per second
constexpr double kMaxBitrateKbps = 1e9;   // one terabit per second
constexpr double kMinQualityDb = -20;     // PSNR is never below 0 dB, SSIM in dB never below -3
constexpr double kMaxQualityDb = 1000;    // finite values; +inf is a lossless row
constexpr double kMaxFps = 1e7;
constexpr double kMaxCpuMs = 1e12;  // about 31 years of processor time
constexpr double kMaxFrames = 1e9;
constexpr double kMaxScale = 64;  // a case's scales are checked against the same limit

// The VMAF score from which a row is saturated (-saturation aom).
constexpr double kVmafSaturated = 99.5;

struct ReportOptions {
  std::string folder;
  std::string anchor;  // empty: the first label seen; else any unique part of a label or name
  // The quality axis (-metric): an index of metric::AxisAt, by default the first (psnr-y). A
  // lower-is-better metric (CIEDE2000) is used negated throughout (curves, BD-rate), so that
  // higher is better on every axis and BD-rate keeps its meaning (the rate difference at equal
  // quality, here at equal colour difference).
  int metric = 0;
  BdMethod method = BdMethod::kPchip;
  // -saturation aom: on a VMAF axis a row at or above kVmafSaturated is saturated (the score's
  // clip at 100 flattens the curve there) and left out of its curve, as the AOM common test
  // conditions handle VMAF BD-rates. Off: every row is a point.
  bool dropSaturated = false;
  std::string htmlPath;  // empty: folder/report.html
  // Rows of every scale (a case's scales, docs/hull.md) of a configuration form one curve, for
  // the convex hull; otherwise each scale other than 1 is a configuration of its own.
  bool mergeScales = false;
  bool hull = false;  // -hull: the convex hull of every scale (report/hull.h)
  // For an analysis behind a page with this budget of points (kMaxPointsShown,
  // report/report_frames.h): the rows behind the points (Curve::rows) only of the clips such a
  // page shows in full (ClipsShown), all that the page and its per-frame charts read, so that a
  // large folder's analysis holds no row per point. 0: every curve's (-hull, -baseline).
  size_t rowsForPoints = 0;
  std::string ladder;  // -ladder: its target qualities as given

  // Returns the axis of metric: its name ("psnr-y") and caption ("PSNR-Y (dB)").
  const metric::Axis& Axis() const { return *metric::AxisAt(metric).axis; }
};

const char* MethodName(BdMethod method);

// Every quality axis zrreport can compare (an index of metric::AxisAt each), in the metric
// table's order, which is the order the page shows them in.
std::vector<int> AllMetrics();

// One encoder configuration: encoder, preset and option text, and the kind of rate point.
struct Configuration {
  std::string name;  // shown everywhere; the label, plus " [qp]"/" [bitrate]" when both kinds occur
  std::string label;  // "SHORTNAME PRESET OPTSTRING", empty parts dropped
  bool qp = false;
  // Speed over the configuration's measured rows.
  int fpsRows = 0;
  double fpsSum = 0;
  int cpuRows = 0;
  double cpuMs = 0, cpuFrames = 0;
};

// How one table was made, as its sidecar records it; empty texts where it does not say.
struct EncoderVersion {
  std::string ident;    // an encoder short name ("X264") or a library ("libavcodec")
  std::string version;  // as the library reports it
};

struct Provenance {
  std::string table;  // the file the rows came from, as RowRecord::table names it
  std::string harnessVersion;
  std::vector<EncoderVersion> encoders;
  std::string decoderVersion;
  std::string host;  // processor model, processors, kernel
  std::string started, ended;
  std::string commandLine;
  std::string jobs, threads;  // the batch's -jobs and -threads as given; empty: not given
};

struct Clip {
  std::string name;  // "PATH WxH" and ", N frames" where known
  std::string path;
  int width = 0, height = 0, frameCount = 0;
  std::string pixfmt;  // the sample format of its rows; "yuv420p" where they do not say
};

// The row behind one point of a curve: what the page shows under the pointer, and where the
// row's per-frame values are.
struct PointRow {
  std::string table;  // the file the row came from
  int line = 0;
  int rowNumber = 0;  // its row in NAME.frames.csv
  int rateValue = 0;  // target bitrate (kbit/s) or QP; 0 when unknown
  bool qp = false;
  double bitrate = 0;
  double psnrY = 0, psnrYuv = 0, ssimY = 0, ssimDb = 0, fps = 0;  // NaN where not held
  double scale = 1;  // the size it was encoded at: the source's divided by scale
  int encodedWidth = 0, encodedHeight = 0;
  bool offTarget = false;  // a bitrate row more than 2x off its target (RateOffTarget)
};

// Returns the text of a scale as a case gives it ("1.5").
std::string ScaleText(double scale);

struct Curve {
  size_t config = 0, clip = 0;
  std::vector<RdPoint> points;             // usable points, in row order
  std::vector<PointRow> rows;              // the row of each point
  std::string problem;                     // why the curve cannot be compared; empty when it can
  int failedRows = 0;                      // rows whose status was failed
  std::vector<std::string> failedReasons;  // distinct reasons, in order seen
  int unmeasuredRows = 0;                  // rows without a usable quality value
  std::string unmeasuredWhy;
  int clippedRows = 0;    // rows whose quality was infinite, compared as kQualityCeiling
  int saturatedRows = 0;  // rows left out as saturated (-saturation aom)
  int reusedRows = 0;     // rows the harness took from its result cache (speeds as stored)
  int offTargetRows = 0;  // bitrate rows more than 2x off their target (shown, and marked)
};

struct Cell {
  bool hasCurve = false;
  bool anchorHasCurve = false;
  BdResult rate, quality;
};

// The mean of a configuration's deltas over the clips it shares with its anchor. A delta with a
// warning is shown but counts in no mean: a doubtful number must not move the answer.
struct Mean {
  bool ok = false;
  double rate = 0, quality = 0;
  int clips = 0;         // clips in the rate mean
  int qualityClips = 0;  // clips in the quality mean
  int compared = 0;      // clips both this configuration and its anchor have
  int warned = 0;        // clips whose BD-rate has a warning (left out of the rate mean)
  int qualityWarned = 0;
};

// One frame's value of the chosen metric, and its picture type where known (0 when not).
struct FramePoint {
  int frame = 0;
  char type = 0;
  double value = 0;  // NaN where the frame has none
};

// A configuration against its anchor on one clip at comparable rate points: the two rows whose
// achieved bitrates are closest, their per-frame values, and the frame where they differ most.
struct FramePair {
  size_t config = 0, clip = 0, anchorConfig = 0;
  int anchorPoint = -1, testPoint = -1;  // indexes into the two curves' points
  std::vector<FramePoint> anchorFrames, testFrames;
  std::string problem;     // why there is no per-frame chart; empty when there is one
  int mostDifferent = -1;  // the frame where the metric differs most; -1 when none
  double difference = 0;   // test minus anchor at that frame
  // The crops shown for the pair: PNG files (source, anchor, other) of one region of one frame.
  int cropFrame = -1, cropX = 0, cropY = 0, cropWidth = 0, cropHeight = 0;
  std::string cropSource, cropAnchor, cropTest;
  int cropPngBits = 0;      // the bit depth of the crops' PNG files (their IHDR); 0 if not read
  std::string cropProblem;  // why there are no crops; empty when there are
};

// No anchor configuration for a configuration: its label's kind of rate point has none.
constexpr size_t kNoAnchor = static_cast<size_t>(-1);

struct Report {
  ReportOptions options;
  std::vector<Configuration> configs;
  std::vector<Clip> clips;
  std::vector<Curve> curves;
  std::vector<std::vector<int>> curveAt;  // [config][clip]: index into curves, or -1
  // The anchor: a label whose bitrate curves are compared with bitrate curves and whose QP
  // curves with QP curves, or, when the option named one kind ("... [qp]"), that configuration
  // alone, compared with every curve.
  std::string anchorLabel;
  bool anchorPinned = false;
  size_t anchor = 0;             // the first anchor configuration
  std::vector<size_t> anchorOf;  // [config]: the configuration it is compared with, or kNoAnchor
  std::vector<std::vector<Cell>> cells;  // [config][clip]
  std::vector<Mean> means;               // [config]
  std::vector<std::string> messages;     // input that could not be read, damaged rows
  std::vector<Provenance> provenance;    // one per table that records it, in table order
  std::vector<std::string> provenanceWarnings;
  std::vector<FramePair> framePairs;  // per clip, each compared configuration; see report_frames.h
  int tablesFound = 0, tablesRead = 0, rowsRead = 0, rowsFailed = 0, rowsDamaged = 0;
};

// Builds the analysis. provenance is what the tables' sidecars record of how they were made.
// Returns false with error set when nothing can be reported (no usable rows at all) or the anchor
// names no configuration or more than one label.
bool BuildReport(const results::FolderContents& contents, const ReportOptions& options,
                 Report& report, std::string* error,
                 const std::vector<Provenance>& provenance = {});

// Returns what each table's sidecar records of how it was made, as the report shows it: each
// encoder under the CODEC name its rows carry, with the version of the library behind it (from
// the encoder library's "encoder ID: NAME" and "NAME: VERSION" lines), and libavcodec's version.
// Tables whose sidecar records nothing of it are left out.
std::vector<Provenance> ProvenanceOf(const results::FolderContents& contents);

// Returns whether any measured row holds a value of metric: a quick look before an analysis of
// that metric is built.
bool RowsHoldMetric(const results::FolderContents& contents, int axis);

// Returns whether any row of the report's curves holds its metric (a curve has a point).
bool HoldsMetric(const Report& report);

// Lets go of the curves of every clip after the first clips (curveAt says -1 there); the cells,
// means and configurations stay. For an analysis whose outputs read no curve beyond those: a
// page's metric section and summary, bdrate.csv's columns.
void KeepCurvesOfFirstClips(Report& report, size_t clips);

// Returns whether configuration c is an anchor (its own anchor).
bool IsAnchor(const Report& report, size_t c);

// Returns the anchor as the outputs name it: the label, or the pinned configuration's name.
std::string AnchorName(const Report& report);

// Returns the anchor's name with how curves are paired with it, for the outputs' headings.
std::string AnchorText(const Report& report);

// Returns one line per table that records how it was made ("t.xml.json: harness 1.0; encoders
// X264 core 164, ...; host ...").
std::vector<std::string> ProvenanceLines(const Report& report);

// Returns the text of a cell's BD-rate for tables: "-4.42" style, or "" when it has none.
std::string FormatPercent(double value);

// Returns the text of a mean's count where not every compared clip is in it: "3 of 4" ("" when
// all are).
std::string MeanCount(int used, int compared);

// Returns the warnings list: one line per curve that cannot be compared, per failed or
// unmeasured group of rows, per clipped group, per comparison that has no number or a warning,
// and per label whose tables were made with different encoder versions.
std::vector<std::string> LeftOutLines(const Report& report);

}  // namespace report

#endif  // ZRHARNESS_REPORT_REPORT_MODEL_H_
