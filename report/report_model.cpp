#include "report/report_model.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <tuple>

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

std::string Label(const RowRecord& row) {
  std::string label;
  for (const std::string& part : {row.encoder, row.preset, row.optstring}) {
    const std::string collapsed = CollapseBlanks(part);
    if (collapsed.empty()) continue;
    if (!label.empty()) label += ' ';
    label += collapsed;
  }
  return label.empty() ? "(unnamed)" : label;
}

std::string ClipName(const RowRecord& row) {
  std::string name = row.clip + " " + std::to_string(row.width) + "x" + std::to_string(row.height);
  if (row.frameCount > 0) name += ", " + std::to_string(row.frameCount) + " frames";
  return name;
}

// Picks the row's value of the metric. Returns false with why set when the row has none.
bool MetricValue(const RowRecord& row, Metric metric, double& value, std::string& why) {
  switch (metric) {
    case Metric::kPsnrY:
      value = row.psnrY;
      break;
    case Metric::kPsnrYuv:
      value = row.psnrYuv611;
      if (!row.fromSidecar) {
        why = "psnr-yuv needs the sidecar (NAME.json); the table alone has luma PSNR only";
        return false;
      }
      break;
    case Metric::kSsimDb:
      value = row.ssimDbY;
      if (std::isnan(value) && !std::isnan(row.ssimY)) value = -10 * std::log10(1 - row.ssimY);
      break;
  }
  if (std::isnan(value) || value == -INFINITY) {
    why = std::string(MetricName(metric)) + " is not a number";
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

const char* MetricName(Metric metric) {
  switch (metric) {
    case Metric::kPsnrY:
      return "psnr-y";
    case Metric::kPsnrYuv:
      return "psnr-yuv";
    case Metric::kSsimDb:
      return "ssim-db";
  }
  return "";
}

const char* MetricCaption(Metric metric) {
  switch (metric) {
    case Metric::kPsnrY:
      return "PSNR-Y (dB)";
    case Metric::kPsnrYuv:
      return "PSNR-YUV 6:1:1 (dB)";
    case Metric::kSsimDb:
      return "SSIM-Y (dB)";
  }
  return "";
}

const char* MethodName(BdMethod method) { return method == BdMethod::kPchip ? "pchip" : "cubic"; }

std::string FormatPercent(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return std::string(text) == "-0.00" ? "0.00" : text;
}

bool BuildReport(const FolderContents& contents, const ReportOptions& options, Report& report,
                 std::string& error) {
  report = Report();
  report.options = options;
  report.messages = contents.messages;
  report.tablesFound = contents.tablesFound;
  report.tablesRead = contents.tablesRead;
  report.rowsRead = static_cast<int>(contents.rows.size());
  if (contents.rows.empty()) {
    error = contents.tablesFound == 0
                ? "no result tables (NAME.csv) in " + options.folder
                : "no rows could be read from the tables of " + options.folder;
    return false;
  }

  std::map<std::pair<std::string, bool>, size_t> configIndex;
  std::map<std::tuple<std::string, int, int, int>, size_t> clipIndex;
  std::map<std::pair<size_t, size_t>, size_t> curveIndex;
  std::map<std::string, int> kindsOfLabel;  // bit 1: bitrate rows, bit 2: QP rows
  for (const RowRecord& row : contents.rows) {
    const std::string label = Label(row);
    const auto configKey = std::make_pair(label, row.qpRow);
    auto configIt = configIndex.find(configKey);
    if (configIt == configIndex.end()) {
      Configuration config;
      config.label = label;
      config.qp = row.qpRow;
      report.configs.push_back(config);
      configIt = configIndex.emplace(configKey, report.configs.size() - 1).first;
    }
    kindsOfLabel[label] |= row.qpRow ? 2 : 1;
    const auto clipKey = std::make_tuple(row.clip, row.width, row.height, row.frameCount);
    auto clipIt = clipIndex.find(clipKey);
    if (clipIt == clipIndex.end()) {
      Clip clip;
      clip.name = ClipName(row);
      clip.path = row.clip;
      clip.width = row.width;
      clip.height = row.height;
      clip.frameCount = row.frameCount;
      report.clips.push_back(clip);
      clipIt = clipIndex.emplace(clipKey, report.clips.size() - 1).first;
    }
    const auto curveKey = std::make_pair(configIt->second, clipIt->second);
    auto curveIt = curveIndex.find(curveKey);
    if (curveIt == curveIndex.end()) {
      Curve curve;
      curve.config = curveKey.first;
      curve.clip = curveKey.second;
      report.curves.push_back(curve);
      curveIt = curveIndex.emplace(curveKey, report.curves.size() - 1).first;
    }
    Curve& curve = report.curves[curveIt->second];
    curve.sources.push_back(row.table + ":" + std::to_string(row.line));
    if (row.failed) {
      ++curve.failedRows;
      ++report.rowsFailed;
      AddUnique(curve.failedReasons, row.reason);
      continue;
    }
    Configuration& config = report.configs[configIt->second];
    if (std::isfinite(row.fps) && row.fps > 0) {
      ++config.fpsRows;
      config.fpsSum += row.fps;
    }
    if (std::isfinite(row.cpuMs) && std::isfinite(row.framesEncoded) && row.framesEncoded > 0) {
      ++config.cpuRows;
      config.cpuMs += row.cpuMs;
      config.cpuFrames += row.framesEncoded;
    }
    double quality = 0;
    std::string why;
    if (!(row.bitrateKbps > 0) || !std::isfinite(row.bitrateKbps)) {
      ++curve.unmeasuredRows;
      curve.unmeasuredWhy = "no bitrate measured";
      continue;
    }
    if (!MetricValue(row, options.metric, quality, why)) {
      ++curve.unmeasuredRows;
      curve.unmeasuredWhy = why;
      continue;
    }
    if (quality > kQualityCeiling) {
      quality = kQualityCeiling;
      ++curve.clippedRows;
    }
    curve.points.push_back({row.bitrateKbps, quality});
  }

  for (Configuration& config : report.configs) {
    config.name = config.label;
    if (kindsOfLabel[config.label] == 3) config.name += config.qp ? " [qp]" : " [bitrate]";
  }

  report.curveAt.assign(report.configs.size(), std::vector<int>(report.clips.size(), -1));
  for (size_t i = 0; i < report.curves.size(); ++i) {
    Curve& curve = report.curves[i];
    report.curveAt[curve.config][curve.clip] = static_cast<int>(i);
    std::vector<RdPoint> sorted;
    curve.problem = PrepareCurve(curve.points, sorted);
  }

  report.anchor = 0;
  if (!options.anchor.empty()) {
    bool found = false;
    for (size_t pass = 0; pass < 2 && !found; ++pass) {
      for (size_t c = 0; c < report.configs.size() && !found; ++c) {
        const std::string& text = pass == 0 ? report.configs[c].name : report.configs[c].label;
        if (text == options.anchor) {
          report.anchor = c;
          found = true;
        }
      }
    }
    if (!found) {
      error = "anchor \"" + options.anchor + "\" is none of the configurations of " +
              options.folder + ":";
      for (const Configuration& config : report.configs) error += "\n  " + config.name;
      return false;
    }
  }

  const size_t anchor = report.anchor;
  report.cells.assign(report.configs.size(), std::vector<Cell>(report.clips.size()));
  report.means.assign(report.configs.size(), Mean());
  for (size_t c = 0; c < report.configs.size(); ++c) {
    Mean& mean = report.means[c];
    for (size_t k = 0; k < report.clips.size(); ++k) {
      Cell& cell = report.cells[c][k];
      const int test = report.curveAt[c][k];
      const int base = report.curveAt[anchor][k];
      cell.hasCurve = test >= 0;
      cell.anchorHasCurve = base >= 0;
      if (!cell.hasCurve) continue;
      if (!cell.anchorHasCurve) {
        cell.rate.reason = cell.quality.reason = "the anchor has no curve for this clip";
        continue;
      }
      ++mean.compared;
      const std::vector<RdPoint>& a = report.curves[base].points;
      const std::vector<RdPoint>& t = report.curves[test].points;
      cell.rate = BdRate(a, t, options.method);
      cell.quality = BdQuality(a, t, options.method);
      if (cell.rate.ok) {
        mean.rate += cell.rate.value;
        ++mean.clips;
      }
      if (cell.quality.ok) {
        mean.quality += cell.quality.value;
        ++mean.qualityClips;
      }
    }
    if (mean.clips > 0) {
      mean.ok = true;
      mean.rate /= mean.clips;
    }
    if (mean.qualityClips > 0) mean.quality /= mean.qualityClips;
  }
  return true;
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
                      MetricName(report.options.metric) + " (lossless) clipped to 100 dB");
    }
    if (!curve.problem.empty()) lines.push_back(where + "curve left out: " + curve.problem);
  }
  for (size_t c = 0; c < report.configs.size(); ++c) {
    if (c == report.anchor) continue;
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
        lines.push_back(where + "warning: " + cell.rate.warning);
      }
    }
  }
  return lines;
}

}  // namespace report
