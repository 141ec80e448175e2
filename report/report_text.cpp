#include "report/report_text.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace report {
namespace {

constexpr size_t kMaxWidth = 160;

std::string Quote(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string Number(double value, const char* format = "%.6f") {
  char text[48];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string Pad(const std::string& text, size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

std::string MeanText(const Mean& mean) {
  if (!mean.ok) return mean.compared == 0 ? "-" : "n/a";
  std::string text = FormatPercent(mean.rate);
  if (mean.clips < mean.compared) {
    text += " (" + std::to_string(mean.clips) + " of " + std::to_string(mean.compared) + ")";
  }
  return text;
}

}  // namespace

std::string TextTable(const Report& report) {
  const ReportOptions& options = report.options;
  std::string out = "zrreport: " + options.folder + ": " + std::to_string(report.tablesRead) +
                    " of " + std::to_string(report.tablesFound) + " tables read, " +
                    std::to_string(report.rowsRead) + " rows, " +
                    std::to_string(report.rowsFailed) + " failed rows left out\n";
  out += std::string("BD-rate in percent at equal ") + MetricName(options.metric) + " (" +
         MethodName(options.method) + "), negative = fewer bits than the anchor\n";
  out += "anchor: " + report.configs[report.anchor].name + "\n\n";

  std::vector<std::vector<std::string>> grid;
  std::vector<std::string> notes;
  std::vector<std::string> header = {"configuration"};
  for (const Clip& clip : report.clips) header.push_back(clip.name);
  header.push_back("mean");
  grid.push_back(header);
  for (size_t c = 0; c < report.configs.size(); ++c) {
    std::vector<std::string> line = {report.configs[c].name};
    for (size_t k = 0; k < report.clips.size(); ++k) {
      const Cell& cell = report.cells[c][k];
      std::string text;
      if (!cell.hasCurve) {
        text = "-";
      } else if (!cell.rate.ok) {
        notes.push_back(report.configs[c].name + " on " + report.clips[k].name + ": " +
                        cell.rate.reason);
        text = "n/a [" + std::to_string(notes.size()) + "]";
      } else if (c == report.anchor) {
        text = "anchor";
      } else {
        text = FormatPercent(cell.rate.value);
        if (!cell.rate.warning.empty()) {
          notes.push_back(report.configs[c].name + " on " + report.clips[k].name +
                          ": warning: " + cell.rate.warning);
          text += " [" + std::to_string(notes.size()) + "]";
        }
      }
      line.push_back(text);
    }
    line.push_back(c == report.anchor && report.means[c].ok ? "anchor" : MeanText(report.means[c]));
    grid.push_back(line);
  }
  // Few configurations and many clips do not fit across a terminal: then clips go down.
  size_t across = 0;
  for (size_t i = 0; i < header.size(); ++i) {
    size_t width = 0;
    for (const auto& line : grid) width = std::max(width, line[i].size());
    across += width + 2;
  }
  if (across > kMaxWidth && report.clips.size() > report.configs.size()) {
    std::vector<std::vector<std::string>> turned(header.size(),
                                                 std::vector<std::string>(grid.size()));
    for (size_t r = 0; r < grid.size(); ++r) {
      for (size_t i = 0; i < header.size(); ++i) turned[i][r] = grid[r][i];
    }
    turned[0][0] = "clip";
    grid = turned;
  }
  std::vector<size_t> widths(grid[0].size(), 0);
  for (const auto& line : grid) {
    for (size_t i = 0; i < line.size(); ++i) widths[i] = std::max(widths[i], line[i].size());
  }
  for (const auto& line : grid) {
    std::string text;
    for (size_t i = 0; i < line.size(); ++i) {
      text += i + 1 < line.size() ? Pad(line[i], widths[i]) + "  " : line[i];
    }
    out += text + "\n";
  }
  if (!notes.empty()) {
    out += "\n";
    for (size_t i = 0; i < notes.size(); ++i) {
      out += "[" + std::to_string(i + 1) + "] " + notes[i] + "\n";
    }
  }
  const std::vector<std::string> leftOut = LeftOutLines(report);
  if (!leftOut.empty()) {
    out += "\nleft out:\n";
    for (const std::string& line : leftOut) out += "  " + line + "\n";
  }
  return out;
}

std::string BdRateCsv(const Report& report) {
  const std::string anchor = Quote(report.configs[report.anchor].name);
  const std::string metric = MetricName(report.options.metric);
  const std::string method = MethodName(report.options.method);
  std::string out =
      "anchor,configuration,clip,width,height,frames,metric,method,bd_rate_percent,bd_quality,"
      "status,note\n";
  for (size_t c = 0; c < report.configs.size(); ++c) {
    const std::string config = Quote(report.configs[c].name);
    for (size_t k = 0; k < report.clips.size(); ++k) {
      const Cell& cell = report.cells[c][k];
      if (!cell.hasCurve) continue;
      const Clip& clip = report.clips[k];
      std::string status = "ok", note;
      if (!cell.rate.ok) {
        status = "n/a";
        note = cell.rate.reason;
      } else if (!cell.rate.warning.empty()) {
        status = "warning";
        note = cell.rate.warning;
      }
      out += anchor + "," + config + "," + Quote(clip.path) + "," + std::to_string(clip.width) +
             "," + std::to_string(clip.height) + "," + std::to_string(clip.frameCount) + "," +
             metric + "," + method + "," + (cell.rate.ok ? Number(cell.rate.value) : "") + "," +
             (cell.quality.ok ? Number(cell.quality.value) : "") + "," + status + "," +
             Quote(note) + "\n";
    }
  }
  for (size_t c = 0; c < report.configs.size(); ++c) {
    const Mean& mean = report.means[c];
    if (mean.compared == 0) continue;
    out += anchor + "," + Quote(report.configs[c].name) + ",(mean),,,," + metric + "," + method +
           "," + (mean.ok ? Number(mean.rate) : "") + "," +
           (mean.qualityClips > 0 ? Number(mean.quality) : "") + "," + (mean.ok ? "ok" : "n/a") +
           "," +
           Quote("mean over " + std::to_string(mean.clips) + " of " +
                 std::to_string(mean.compared) + " clips") +
           "\n";
  }
  return out;
}

}  // namespace report
