#include "report/report_model.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <tuple>

#include "common/text_to_int.h"
#include "encoder/encoder_catalog.h"
#include "report/report_frames.h"
#include "results/row_values.h"

namespace report {
namespace {

std::string CollapseBlanks(const std::string& text) {
  std::string out;
  for (const char c : text) {
    const bool blank = c == ' ' || c == '\t' || c == '\r' || c == '\n';
    if (blank) {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string Label(const results::RowRecord& row, bool mergeScales) {
  std::string label;
  for (const std::string& part : {row.encoder, row.preset, row.optstring}) {
    const std::string collapsed = CollapseBlanks(part);
    if (collapsed.empty()) continue;
    if (!label.empty()) label += ' ';
    label += collapsed;
  }
  if (label.empty()) label = "(unnamed)";
  // A down-scaled encode is another way to spend the rate: its own curve unless hulls merge them.
  if (!mergeScales && row.scale != 1) label += " scale " + ScaleText(row.scale);
  return label;
}

std::string ClipName(const results::RowRecord& row) {
  std::string name = row.clip + " " + std::to_string(row.width) + "x" + std::to_string(row.height);
  if (row.frameCount > 0) name += ", " + std::to_string(row.frameCount) + " frames";
  // 8-bit 4:2:0 at a whole rate, the common case, names neither.
  if (!row.pixfmt.empty() && row.pixfmt != "yuv420p") name += ", " + row.pixfmt;
  if (row.fpsDen > 1) {
    name += ", " + std::to_string(row.fpsNum) + "/" + std::to_string(row.fpsDen) + " fps";
  }
  return name;
}

// Picks the row's value of the axis (negated for a lower-is-better metric, so the curves and
// BD-rate work as for the others). Returns false with why set when the row has none.
bool MetricValue(const results::RowRecord& row, int axisIndex, double& value, std::string& why) {
  const metric::AxisRef ref = metric::AxisAt(axisIndex);
  const metric::Metric& measured = metric::kMetrics[ref.metric];
  const metric::Axis& axis = *ref.axis;
  const std::string name = axis.name;
  switch (axis.source) {
    case metric::AxisSource::kPsnrY:
      value = row.psnrY;
      break;
    case metric::AxisSource::kPsnrYuv611:
      value = row.psnrYuv611;
      if (!row.fromSidecar) {
        why = name + " needs the sidecar (NAME.json); the table alone has luma PSNR only";
        return false;
      }
      break;
    case metric::AxisSource::kSsimDbY:
      value = row.ssimDbY;
      if (std::isnan(value) && !std::isnan(row.ssimY)) value = -10 * std::log10(1 - row.ssimY);
      break;
    case metric::AxisSource::kRowValue:
      value = row.extra[metric::RowValueOffset(ref.metric) + axis.rowValue];
      break;
  }
  if (measured.better == metric::Better::kLower) value = -value;
  const bool extra = measured.bit != 0;
  if (extra && !row.fromSidecar) {
    why = name + " needs the sidecar (NAME.json); the table alone has luma PSNR and SSIM only";
    return false;
  }
  if (extra && std::isnan(value)) {
    why = name +
          " was not measured for this row (zrharness -compare -metrics, or the case's metrics)";
    return false;
  }
  if (std::isnan(value) || value == -INFINITY) {
    why = name + " is not a number";
    return false;
  }
  return true;
}

void AddUnique(std::vector<std::string>& list, const std::string& text) {
  for (const std::string& item : list) {
    if (item == text) return;
  }
  list.push_back(text);
}

}  // namespace

std::vector<int> AllMetrics() {
  std::vector<int> axes;
  for (int axis = 0; axis < metric::AxisCount(); ++axis) axes.push_back(axis);
  return axes;
}

bool RowsHoldMetric(const results::FolderContents& contents, int axis) {
  double value = 0;
  std::string why;
  for (const results::RowRecord& row : contents.rows) {
    if (!row.failed && MetricValue(row, axis, value, why)) return true;
  }
  return false;
}

bool HoldsMetric(const Report& report) {
  for (const Curve& curve : report.curves) {
    if (!curve.points.empty()) return true;
  }
  return false;
}

std::string ScaleText(double scale) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", scale);
  return text;
}

const char* MethodName(BdMethod method) { return method == BdMethod::kPchip ? "pchip" : "cubic"; }

std::string FormatPercent(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return std::string(text) == "-0.00" ? "0.00" : text;
}

namespace {

std::string Number(double value) {
  char text[48];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// Checks one value against its plausible range; NaN means "not held" and passes (the metric
// step decides about it), and so does +inf where allowed (a lossless row's quality, an
// unmeasurably fast encode).
bool InRange(const char* what, double value, double lo, double hi, bool infinityAllowed,
             std::string& why) {
  if (std::isnan(value) || (infinityAllowed && value == INFINITY)) return true;
  if (value >= lo && value <= hi) return true;
  why = std::string(what) + " " + Number(value) + " is outside " + Number(lo) + " to " + Number(hi);
  return false;
}

// Returns "" for a row whose values a real encode can give, else what is wrong.
std::string DamagedValue(const results::RowRecord& row) {
  std::string why;
  if (std::isnan(row.scale)) return "scale is not a number";
  // 0 and NaN are "no bitrate measured" (kept as such below); anything else must be plausible.
  if (row.bitrateKbps != 0 &&
      !InRange("bitrate", row.bitrateKbps, kMinBitrateKbps, kMaxBitrateKbps, false, why)) {
    return why + " kbit/s";
  }
  const struct {
    const char* what;
    double value, lo, hi;
    bool infinityAllowed;
  } checks[] = {
      {"PSNR-Y", row.psnrY, kMinQualityDb, kMaxQualityDb, true},
      {"PSNR-YUV", row.psnrYuv611, kMinQualityDb, kMaxQualityDb, true},
      {"SSIM-Y", row.ssimY, -1, 1, false},
      {"SSIM-Y in dB", row.ssimDbY, kMinQualityDb, kMaxQualityDb, true},
      // The harness writes +inf for an encode under a millisecond: no speed, but no damage.
      {"frames per second", row.fps, 0, kMaxFps, true},
      {"CPU time (ms)", row.cpuMs, 0, kMaxCpuMs, false},
      {"frames encoded", row.framesEncoded, 0, kMaxFrames, false},
      {"scale", row.scale, 1, kMaxScale, false},
  };
  for (const auto& check : checks) {
    if (!InRange(check.what, check.value, check.lo, check.hi, check.infinityAllowed, why)) {
      return why;
    }
  }
  return "";
}

// The maps that find a row's configuration, clip and curve while the rows are grouped.
struct Grouping {
  std::map<std::pair<std::string, bool>, size_t> configs;
  std::map<std::tuple<std::string, int, int, int, std::string, int, int>, size_t> clips;
  std::map<std::pair<size_t, size_t>, size_t> curves;
  std::map<std::string, int> kindsOfLabel;  // bit 1: bitrate rows, bit 2: QP rows
};

template <typename Key, typename Item, typename Make>
size_t IndexOf(std::map<Key, size_t>& index, const Key& key, std::vector<Item>& items, Make make) {
  auto it = index.find(key);
  if (it == index.end()) {
    items.push_back(make());
    it = index.emplace(key, items.size() - 1).first;
  }
  return it->second;
}

// Returns the index of the row's curve in report.curves, making its configuration, clip and curve
// where they are new.
size_t CurveOf(const results::RowRecord& row, bool mergeScales, Grouping& grouping,
               Report& report) {
  const std::string label = Label(row, mergeScales);
  const size_t config =
      IndexOf(grouping.configs, std::make_pair(label, row.qpRow), report.configs, [&] {
        Configuration made;
        made.label = label;
        made.qp = row.qpRow;
        return made;
      });
  grouping.kindsOfLabel[label] |= row.qpRow ? 2 : 1;
  const size_t clip =
      IndexOf(grouping.clips,
              std::make_tuple(row.clip, row.width, row.height, row.frameCount,
                              row.pixfmt.empty() ? std::string("yuv420p") : row.pixfmt,
                              row.fpsDen > 1 ? row.fpsNum : 0, row.fpsDen > 1 ? row.fpsDen : 0),
              report.clips, [&] {
                Clip made;
                made.name = ClipName(row);
                made.path = row.clip;
                made.width = row.width;
                made.height = row.height;
                made.frameCount = row.frameCount;
                made.pixfmt = row.pixfmt.empty() ? std::string("yuv420p") : row.pixfmt;
                return made;
              });
  return IndexOf(grouping.curves, std::make_pair(config, clip), report.curves, [&] {
    Curve made;
    made.config = config;
    made.clip = clip;
    return made;
  });
}

void AddSpeed(const results::RowRecord& row, Configuration& config) {
  if (std::isfinite(row.fps) && row.fps > 0) {
    ++config.fpsRows;
    config.fpsSum += row.fps;
  }
  if (std::isfinite(row.cpuMs) && std::isfinite(row.framesEncoded) && row.framesEncoded > 0) {
    ++config.cpuRows;
    config.cpuMs += row.cpuMs;
    config.cpuFrames += row.framesEncoded;
  }
}

// True when the axis is a VMAF score (its metric scores with a VMAF model).
bool IsVmafAxis(const ReportOptions& options) {
  return metric::kMetrics[metric::AxisAt(options.metric).metric].model[0] != '\0';
}

// Adds one row that is not damaged to its curve: returns true with its quality when it is a point
// (the caller adds it), else counts why it is none.
bool AddRow(const results::RowRecord& row, int metric, Curve& curve, Report& report,
            double& quality) {
  if (row.failed) {
    ++curve.failedRows;
    ++report.rowsFailed;
    AddUnique(curve.failedReasons, row.reason);
    return false;
  }
  AddSpeed(row, report.configs[curve.config]);
  if (row.reused) ++curve.reusedRows;
  std::string why;
  if (!(row.bitrateKbps > 0)) {
    ++curve.unmeasuredRows;
    curve.unmeasuredWhy = "no bitrate measured";
    return false;
  }
  if (!MetricValue(row, metric, quality, why)) {
    ++curve.unmeasuredRows;
    curve.unmeasuredWhy = why;
    return false;
  }
  if (quality > kQualityCeiling) {
    quality = kQualityCeiling;
    ++curve.clippedRows;
  }
  if (report.options.dropSaturated && IsVmafAxis(report.options) && quality >= kVmafSaturated) {
    ++curve.saturatedRows;
    return false;
  }
  if (results::RateOffTarget(!row.qpRow, row.rateValue, row.bitrateKbps)) ++curve.offTargetRows;
  return true;
}

// What the page shows of the row behind a point.
PointRow ShownRow(const results::RowRecord& row) {
  PointRow shown;
  shown.table = row.table;
  shown.line = row.line;
  shown.rowNumber = row.rowNumber;
  shown.rateValue = row.rateValue;
  shown.qp = row.qpRow;
  shown.bitrate = row.bitrateKbps;
  shown.psnrY = row.psnrY;
  shown.psnrYuv = row.psnrYuv611;
  shown.ssimY = row.ssimY;
  shown.ssimDb = std::isnan(row.ssimDbY) && !std::isnan(row.ssimY) ? -10 * std::log10(1 - row.ssimY)
                                                                   : row.ssimDbY;
  shown.fps = row.fps;
  shown.scale = row.scale;
  shown.encodedWidth = row.encodedWidth;
  shown.encodedHeight = row.encodedHeight;
  shown.offTarget = results::RateOffTarget(!row.qpRow, row.rateValue, row.bitrateKbps);
  return shown;
}

// Groups the rows into configurations, clips and curves; damaged rows become messages. The
// points are placed once every curve's count is known, so each list is allocated once at its
// size: a folder of a million rows holds hundreds of thousands of curves.
void GroupRows(const results::FolderContents& contents, const ReportOptions& options,
               Report& report) {
  Grouping grouping;
  // [row]: the curve the row is a point of (-1: none), and its quality there.
  std::vector<int> pointOf(contents.rows.size(), -1);
  std::vector<double> qualityOf(contents.rows.size(), 0);
  for (size_t i = 0; i < contents.rows.size(); ++i) {
    const results::RowRecord& row = contents.rows[i];
    const std::string damage = DamagedValue(row);
    if (!damage.empty()) {
      ++report.rowsDamaged;
      report.messages.push_back(row.table + ":" + std::to_string(row.line) + ": " + damage +
                                "; row left out");
      continue;
    }
    const size_t curve = CurveOf(row, options.mergeScales, grouping, report);
    if (AddRow(row, options.metric, report.curves[curve], report, qualityOf[i])) {
      pointOf[i] = static_cast<int>(curve);
    }
  }
  for (Configuration& config : report.configs) {
    config.name = config.label;
    if (grouping.kindsOfLabel[config.label] == 3) config.name += config.qp ? " [qp]" : " [bitrate]";
  }
  std::vector<size_t> points(report.curves.size(), 0);
  for (const int curve : pointOf) {
    if (curve >= 0) ++points[curve];
  }
  for (size_t i = 0; i < report.curves.size(); ++i) report.curves[i].points.reserve(points[i]);
  for (size_t i = 0; i < pointOf.size(); ++i) {
    if (pointOf[i] >= 0) {
      report.curves[pointOf[i]].points.push_back({contents.rows[i].bitrateKbps, qualityOf[i]});
    }
  }
  report.curveAt.assign(report.configs.size(), std::vector<int>(report.clips.size(), -1));
  for (size_t i = 0; i < report.curves.size(); ++i) {
    Curve& curve = report.curves[i];
    report.curveAt[curve.config][curve.clip] = static_cast<int>(i);
    std::vector<RdPoint> sorted;
    curve.problem = PrepareCurve(curve.points, sorted);
  }
  // The rows behind the points, of the clips a page of the budget shows (every clip without one).
  const size_t clips =
      options.rowsForPoints == 0 ? report.clips.size() : ClipsShown(report, options.rowsForPoints);
  for (Curve& curve : report.curves) {
    if (curve.clip < clips) curve.rows.reserve(curve.points.size());
  }
  for (size_t i = 0; i < pointOf.size(); ++i) {
    if (pointOf[i] < 0) continue;
    Curve& curve = report.curves[pointOf[i]];
    if (curve.clip < clips) curve.rows.push_back(ShownRow(contents.rows[i]));
  }
}

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The configurations whose name or label the anchor option matches: an exact name or label
// (case aside) first, else every one that holds the text.
std::vector<size_t> AnchorCandidates(const Report& report, const std::string& wanted) {
  const std::string part = Lower(wanted);
  std::vector<size_t> exact, holding;
  for (size_t c = 0; c < report.configs.size(); ++c) {
    const std::string name = Lower(report.configs[c].name);
    const std::string label = Lower(report.configs[c].label);
    if (name == part || label == part) exact.push_back(c);
    if (name.find(part) != std::string::npos) holding.push_back(c);
  }
  return exact.empty() ? holding : exact;
}

std::string ConfigList(const Report& report, const std::vector<size_t>& which) {
  std::string list;
  for (const size_t c : which) list += "\n  " + report.configs[c].name;
  return list;
}

// Finds the anchor label (and whether one configuration of it is pinned). Returns false with
// error set when the option matches no configuration or more than one label.
bool FindAnchor(const std::string& wanted, const std::string& folder, Report& report,
                std::string& error) {
  if (wanted.empty()) {
    report.anchorLabel = report.configs.front().label;
    return true;
  }
  const std::vector<size_t> found = AnchorCandidates(report, wanted);
  std::vector<size_t> all(report.configs.size());
  for (size_t c = 0; c < all.size(); ++c) all[c] = c;
  if (found.empty()) {
    error = "anchor \"" + wanted + "\" is none of the configurations of " + folder + ":" +
            ConfigList(report, all);
    return false;
  }
  for (const size_t c : found) {
    if (report.configs[c].label != report.configs[found[0]].label) {
      error = "anchor \"" + wanted + "\" matches more than one configuration of " + folder +
              "; give more of one of these:" + ConfigList(report, found);
      return false;
    }
  }
  report.anchorLabel = report.configs[found[0]].label;
  size_t ofLabel = 0;
  for (const Configuration& config : report.configs) ofLabel += config.label == report.anchorLabel;
  // The option named one kind of a label that has both ("X264 fast [qp]"): that curve alone.
  report.anchorPinned = found.size() == 1 && ofLabel > 1;
  if (report.anchorPinned) report.anchor = found[0];
  return true;
}

// Pairs every configuration with its anchor: like with like, unless one was pinned.
void PairAnchors(Report& report) {
  report.anchorOf.assign(report.configs.size(), kNoAnchor);
  bool first = true;
  for (size_t a = 0; a < report.configs.size(); ++a) {
    const bool isAnchor =
        report.anchorPinned ? a == report.anchor : report.configs[a].label == report.anchorLabel;
    if (!isAnchor) continue;
    if (first && !report.anchorPinned) report.anchor = a;
    first = false;
    for (size_t c = 0; c < report.configs.size(); ++c) {
      if (report.anchorPinned || report.configs[c].qp == report.configs[a].qp) {
        report.anchorOf[c] = a;
      }
    }
  }
}

// Adds one delta to a mean when it has a number and no warning.
void Count(const BdResult& result, double& sum, int& used, int& warned) {
  if (!result.ok) return;
  if (!result.warning.empty()) {
    ++warned;
    return;
  }
  sum += result.value;
  ++used;
}

void CompareConfiguration(size_t c, BdMethod method, Report& report) {
  Mean& mean = report.means[c];
  const size_t anchor = report.anchorOf[c];
  for (size_t k = 0; k < report.clips.size(); ++k) {
    Cell& cell = report.cells[c][k];
    const int test = report.curveAt[c][k];
    const int base = anchor == kNoAnchor ? -1 : report.curveAt[anchor][k];
    cell.hasCurve = test >= 0;
    cell.anchorHasCurve = base >= 0;
    if (!cell.hasCurve) continue;
    if (anchor == kNoAnchor) {
      cell.rate.reason = cell.quality.reason = std::string("the anchor has no ") +
                                               (report.configs[c].qp ? "QP" : "bitrate") +
                                               " curves to compare with";
      continue;
    }
    if (!cell.anchorHasCurve) {
      cell.rate.reason = cell.quality.reason = "the anchor has no curve for this clip";
      continue;
    }
    ++mean.compared;
    const std::vector<RdPoint>& a = report.curves[base].points;
    const std::vector<RdPoint>& t = report.curves[test].points;
    cell.rate = BdRate(a, t, method);
    cell.quality = BdQuality(a, t, method);
    Count(cell.rate, mean.rate, mean.clips, mean.warned);
    Count(cell.quality, mean.quality, mean.qualityClips, mean.qualityWarned);
  }
  if (mean.clips > 0) {
    mean.ok = true;
    mean.rate /= mean.clips;
  }
  if (mean.qualityClips > 0) mean.quality /= mean.qualityClips;
}

const std::string* VersionOf(const Provenance& made, const std::string& encoder) {
  for (const EncoderVersion& entry : made.encoders) {
    if (Lower(entry.ident) == Lower(encoder)) return &entry.version;
  }
  return nullptr;
}

// Warns once per label whose rows come from tables made with different versions of its encoder
// (a system update between two runs changes the encoder under the same label).
void CheckProvenance(const results::FolderContents& contents, Report& report) {
  if (report.provenance.empty()) return;
  std::map<std::string, const Provenance*> ofTable;
  for (const Provenance& made : report.provenance) ofTable.emplace(made.table, &made);
  std::map<std::string, std::map<std::string, std::string>> versions;  // label: table: version
  for (const results::RowRecord& row : contents.rows) {
    const auto made = ofTable.find(row.table);
    if (made == ofTable.end()) continue;
    const std::string* version = VersionOf(*made->second, row.encoder);
    if (version != nullptr && !version->empty()) {
      versions[Label(row, report.options.mergeScales)][row.table] = *version;
    }
  }
  for (const auto& [label, tables] : versions) {
    std::vector<std::string> seen;
    std::string list;
    for (const auto& [table, version] : tables) {
      AddUnique(seen, version);
      list += (list.empty() ? "" : ", ") + table + " (" + version + ")";
    }
    if (seen.size() > 1) {
      report.provenanceWarnings.push_back(label +
                                          ": tables made with different encoder versions: " + list);
    }
  }
}

}  // namespace

bool BuildReport(const results::FolderContents& contents, const ReportOptions& options,
                 Report& report, std::string* error, const std::vector<Provenance>& provenance) {
  report = Report();
  report.options = options;
  report.messages = contents.messages;
  report.provenance = provenance;
  report.tablesFound = contents.tablesFound;
  report.tablesRead = contents.tablesRead;
  GroupRows(contents, options, report);
  report.rowsRead = static_cast<int>(contents.rows.size()) - report.rowsDamaged;
  if (report.configs.empty()) {
    *error = contents.tablesFound == 0
                 ? "no result tables (NAME.csv) in " + options.folder
                 : "no rows could be read from the tables of " + options.folder;
    return false;
  }
  if (!FindAnchor(options.anchor, options.folder, report, *error)) return false;
  PairAnchors(report);
  report.cells.assign(report.configs.size(), std::vector<Cell>(report.clips.size()));
  report.means.assign(report.configs.size(), Mean());
  for (size_t c = 0; c < report.configs.size(); ++c) {
    CompareConfiguration(c, options.method, report);
  }
  CheckProvenance(contents, report);
  return true;
}

void KeepCurvesOfFirstClips(Report& report, size_t clips) {
  std::vector<Curve> kept;
  for (Curve& curve : report.curves) {
    if (curve.clip < clips) kept.push_back(std::move(curve));
  }
  report.curves.swap(kept);
  for (std::vector<int>& ofConfig : report.curveAt) ofConfig.assign(ofConfig.size(), -1);
  for (size_t i = 0; i < report.curves.size(); ++i) {
    report.curveAt[report.curves[i].config][report.curves[i].clip] = static_cast<int>(i);
  }
}

bool IsAnchor(const Report& report, size_t c) {
  return c < report.anchorOf.size() && report.anchorOf[c] == c;
}

std::string AnchorName(const Report& report) {
  return report.anchorPinned ? report.configs[report.anchor].name : report.anchorLabel;
}

std::string AnchorText(const Report& report) {
  if (report.anchorPinned) return AnchorName(report) + " (every curve is compared with it)";
  int ofLabel = 0;
  for (size_t c = 0; c < report.configs.size(); ++c) ofLabel += IsAnchor(report, c);
  return ofLabel > 1 ? report.anchorLabel +
                           " (bitrate curves against its bitrate curves, QP curves against its "
                           "QP curves)"
                     : report.anchorLabel;
}

std::vector<std::string> ProvenanceLines(const Report& report) {
  std::vector<std::string> lines;
  for (const Provenance& made : report.provenance) {
    std::string line = made.table + ":";
    auto add = [&line](const std::string& what, const std::string& value) {
      if (!value.empty()) line += (line.back() == ':' ? " " : "; ") + what + value;
    };
    add("harness ", made.harnessVersion);
    std::string encoders;
    for (const EncoderVersion& entry : made.encoders) {
      encoders += (encoders.empty() ? "" : ", ") + entry.ident + " " + entry.version;
    }
    add("encoders ", encoders);
    add("decoder ", made.decoderVersion);
    add("host ", made.host);
    add("started ", made.started);
    add("ended ", made.ended);
    add("-jobs ", made.jobs);
    add("-threads ", made.threads);
    add("command line ", made.commandLine);
    lines.push_back(line);
  }
  return lines;
}

std::string MeanCount(int used, int compared) {
  return used < compared ? std::to_string(used) + " of " + std::to_string(compared) : "";
}

std::vector<std::string> LeftOutLines(const Report& report) {
  std::vector<std::string> lines;
  for (const Curve& curve : report.curves) {
    const std::string where =
        report.configs[curve.config].name + " on " + report.clips[curve.clip].name + ": ";
    if (curve.failedRows > 0) {
      std::string reasons;
      for (const std::string& reason : curve.failedReasons) {
        reasons += (reasons.empty() ? "" : "; ") + reason;
      }
      lines.push_back(where + std::to_string(curve.failedRows) + " failed row" +
                      (curve.failedRows == 1 ? "" : "s") + " left out (" + reasons + ")");
    }
    if (curve.unmeasuredRows > 0) {
      lines.push_back(where + std::to_string(curve.unmeasuredRows) + " row" +
                      (curve.unmeasuredRows == 1 ? "" : "s") + " left out: " + curve.unmeasuredWhy);
    }
    if (curve.clippedRows > 0) {
      lines.push_back(where + std::to_string(curve.clippedRows) + " row" +
                      (curve.clippedRows == 1 ? "" : "s") + " with infinite " +
                      report.options.Axis().name + " (lossless) clipped to 100 dB");
    }
    if (curve.saturatedRows > 0) {
      lines.push_back(where + std::to_string(curve.saturatedRows) + " row" +
                      (curve.saturatedRows == 1 ? "" : "s") + " at or above " +
                      report.options.Axis().name + " 99.5 left out as saturated (-saturation aom)");
    }
    if (curve.offTargetRows > 0) {
      lines.push_back(where + std::to_string(curve.offTargetRows) + " bitrate row" +
                      (curve.offTargetRows == 1 ? "" : "s") +
                      " more than 2x off the target (marked; the curve says less than it seems)");
    }
    if (!curve.problem.empty()) lines.push_back(where + "curve left out: " + curve.problem);
    if (curve.reusedRows > 0) {
      lines.push_back(where + std::to_string(curve.reusedRows) + " row" +
                      (curve.reusedRows == 1 ? "" : "s") +
                      " taken from the result cache: speeds as stored when they ran");
    }
  }
  for (size_t c = 0; c < report.configs.size(); ++c) {
    if (IsAnchor(report, c)) continue;
    for (size_t k = 0; k < report.clips.size(); ++k) {
      const Cell& cell = report.cells[c][k];
      if (!cell.hasCurve) continue;
      const std::string where = report.configs[c].name + " on " + report.clips[k].name + ": ";
      // A curve's own guard is listed above; list what the pair adds.
      const Curve& curve = report.curves[report.curveAt[c][k]];
      if (!cell.rate.ok && curve.problem.empty() &&
          cell.rate.reason.rfind("anchor curve:", 0) != 0) {
        lines.push_back(where + "no BD-rate: " + cell.rate.reason);
      }
      if (cell.rate.ok && !cell.rate.warning.empty()) {
        lines.push_back(where + "warning: " + cell.rate.warning + "; left out of the mean");
      }
    }
  }
  lines.insert(lines.end(), report.provenanceWarnings.begin(), report.provenanceWarnings.end());
  return lines;
}

std::vector<Provenance> ProvenanceOf(const results::FolderContents& contents) {
  std::vector<Provenance> all;
  for (const results::TableProvenance& table : contents.provenance) {
    const ::Provenance& made = table.provenance;
    if (made.harnessVersion.empty() && made.startTime.empty()) continue;
    Provenance shown;
    shown.table = table.table;
    shown.harnessVersion = made.harnessVersion;
    shown.decoderVersion = made.decoderVersion;
    shown.host = made.processorModel + ", " + std::to_string(made.processors) + " processors, " +
                 made.kernel;
    shown.started = made.startTime;
    shown.ended = made.endTime;
    shown.commandLine = made.commandLine;
    if (made.jobs > 1) shown.jobs = std::to_string(made.jobs);
    if (made.threads > 0) shown.threads = std::to_string(made.threads);
    // "NAME: VALUE" lines; "encoder ID: NAME" says which library an id encodes with, and
    // "encoder ID version: TEXT" (in sidecars from when the library said it) that library's
    // version as it reports it: SVT-AV1, libaom, rav1e and libvpx have no line of their own.
    std::map<std::string, std::string> versions;
    std::map<int32_t, std::string> idVersions;
    std::vector<std::pair<int32_t, std::string>> encoders;
    size_t at = 0;
    while (at < made.encoderLibrary.size()) {
      size_t end = made.encoderLibrary.find('\n', at);
      if (end == std::string::npos) end = made.encoderLibrary.size();
      const std::string line = made.encoderLibrary.substr(at, end - at);
      at = end + 1;
      const size_t colon = line.find(": ");
      if (colon == std::string::npos) continue;
      const std::string name = line.substr(0, colon);
      const std::string value = line.substr(colon + 2);
      const std::string kVersionSuffix = " version";
      if (name.compare(0, 8, "encoder ") == 0 && name.size() > 8 + kVersionSuffix.size() &&
          name.compare(name.size() - kVersionSuffix.size(), kVersionSuffix.size(),
                       kVersionSuffix) == 0) {
        idVersions[common::TextToInt(name.c_str() + 8)] = value;
      } else if (name.compare(0, 8, "encoder ") == 0) {
        encoders.emplace_back(common::TextToInt(name.c_str() + 8), value);
      } else {
        versions[name] = value;
      }
    }
    if (versions.count("libavcodec") != 0)
      shown.encoders.push_back({"libavcodec", versions["libavcodec"]});
    // The encoders the table's rows used (their CODEC names); a table none of whose rows was
    // read shows every encoder its library knew.
    std::set<std::string> used;
    for (const results::RowRecord& row : contents.rows) {
      if (row.table == table.table) used.insert(Lower(row.encoder));
    }
    for (const auto& [id, library] : encoders) {
      const std::string shortName = encoder::EncoderShortName(id);
      if (!used.empty() && used.count(Lower(shortName)) == 0) continue;
      // The library's own line where it has one (it says more: x264's build and headers).
      const auto version = versions.find(library);
      const auto idVersion = idVersions.find(id);
      if (version != versions.end()) {
        shown.encoders.push_back({shortName, version->second});
      } else if (idVersion != idVersions.end()) {
        shown.encoders.push_back({shortName, idVersion->second});
      }
    }
    all.push_back(std::move(shown));
  }
  return all;
}

}  // namespace report
