// zrreport -hull: the resolution ladder of every clip and configuration. The rows of all scales of
// a configuration on a clip (a case's scales: encoded down-scaled, scaled back, measured against
// the source; docs/hull.md) are one set of (bitrate, quality) points; their upper convex hull in
// (bitrate, quality), bitrate linear, is the best the configuration can do at any rate by choosing
// the scale (a point on a hull edge is what switching between its two ends gives).
// Hulls are compared with the anchor's hull by BD-rate, for every metric the rows hold, and the
// ladder picks, for each target quality, the hull point that reaches it at the lowest rate.
// Built on the report's own grouping (report_model.h), so rows are read, checked and paired with
// the anchor exactly as the plain report does.
#ifndef ZRHARNESS_REPORT_HULL_H_
#define ZRHARNESS_REPORT_HULL_H_

#include <ostream>
#include <string>
#include <vector>

#include "report/report_model.h"

namespace report {

// One point of a hull: its place in the curve's points and rows.
struct HullPoint {
  double rate = 0, quality = 0;
  size_t point = 0;  // index into the curve's points and rows
};

// Returns the upper convex hull of points in (rate, quality), from the lowest rate to the
// highest quality, as indexes into points in rising rate. Points of equal rate count once (the
// best quality); a point on a straight edge between two others is not a vertex; the part past
// the highest quality (more rate, less quality) is dropped.
std::vector<size_t> UpperHull(const std::vector<RdPoint>& points);

// One target of the ladder and what reaches it: the hull's point of lowest rate with quality at
// least the target, or none (reached false) when the hull stays below it.
struct LadderStep {
  double target = 0;  // in the metric's units as the curves hold them (-CIEDE2000 negated)
  bool reached = false;
  HullPoint at;
};

// The hulls of one metric: one per curve of its report, and each curve's BD-rate, hull against
// its anchor's hull on the same clip.
struct MetricHulls {
  int metric = 0;                              // an axis of metric::AxisAt
  Report report;                               // the curves of every scale merged
  std::vector<std::vector<HullPoint>> hulls;   // [curve]
  std::vector<std::vector<BdResult>> bdRates;  // [config][clip]; reason set where none
  std::vector<int> measuredCurves;             // [config]: curves with at least one point
  bool measured = false;                       // some row holds the metric
};

struct HullOptions {
  ReportOptions report;        // the chosen metric is report.metric
  std::vector<double> ladder;  // target qualities of the chosen metric, as given
};

struct HullReport {
  HullOptions options;
  std::vector<MetricHulls> metrics;             // the chosen metric first, then every other
  std::vector<std::vector<LadderStep>> ladder;  // [curve of the chosen metric]
};

// Parses "-ladder 80,87,93": comma-separated finite numbers. Returns false with error set.
bool ParseLadder(const std::string& text, std::vector<double>& targets, std::string* error);

// Builds the hulls of every metric the rows hold and the ladder of the chosen one. Returns false
// with error set as BuildReport does (nothing to report, an anchor naming nothing).
bool BuildHullReport(const results::FolderContents& contents, const HullOptions& options,
                     HullReport& hull, std::string* error);

// Returns the text output: each curve's hull points (scale, encoded size, rate point, bitrate,
// quality, row), the hull BD-rates of every metric, and the ladder.
std::string HullText(const HullReport& hull);

// Returns the page: per clip a chart with every scale's curve faint and each hull bold, the
// hull BD-rate tables and the ladder.
std::string HullHtml(const HullReport& hull);

// Runs zrreport -hull with the command line's options (options.hull set; options.ladder the
// -ladder text): the text on out, the page written, messages on err. Exit status as RunReport's.
int RunHull(const ReportOptions& options, std::ostream& out, std::ostream& err);

}  // namespace report

#endif  // ZRHARNESS_REPORT_HULL_H_
