/*
 * Renders a finished Report in two forms: an aligned text table for a terminal and a CSV with one
 * record per curve plus the means. For the text, Grid fills a matrix of strings while CellText
 * gathers numbered notes, TurnWhenTooWide may transpose the matrix, and Lines measures and pads it
 * before the notes, warnings and provenance follow. The CSV path reads the Report directly and can
 * append BD-rate columns from further Reports, matched by index. Cells, means and anchors are all
 * looked up by the positions of configs and clips, so those vectors must stay in step.
 */
#include "report/report_text.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace report {
namespace {

constexpr size_t kMaxWidth = 160;

// A field is wrapped when it holds a comma, quote or line break, and inner quotes are doubled:
// a"b,c becomes "a""b,c". Other text, empty included, passes through unchanged.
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
  // snprintf cuts the text at 47 characters plus the terminator, so a huge value cannot overrun
  // the buffer.
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string Pad(const std::string& text, size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

std::string MeanText(const Mean& mean) {
  // A dash means there was nothing to compare; n/a means clips were compared but gave no usable
  // mean.
  if (!mean.ok) return mean.compared == 0 ? "-" : "n/a";
  std::string text = FormatPercent(mean.rate);
  const std::string count = MeanCount(mean.clips, mean.compared);
  if (!count.empty()) text += " (" + count + ")";
  return text;
}

// The text of one BD-rate cell; notes gets the reason or warning the cell points to. A number
// with a warning is shown in parentheses: it counts in no mean.
std::string CellText(const Report& report, size_t c, size_t k, std::vector<std::string>& notes) {
  const Cell& cell = report.cells[c][k];
  const std::string where = report.configs[c].name + " on " + report.clips[k].name + ": ";
  // The order of these checks matters: a failed rate is tested before the anchor, so an anchor
  // whose own curve failed shows its reason instead of the word anchor.
  if (!cell.hasCurve) return "-";
  if (!cell.rate.ok) {
    notes.push_back(where + cell.rate.reason);
    // The size is read after the push, so the first note is [1], matching the i + 1 that TextTable
    // prints.
    return "n/a [" + std::to_string(notes.size()) + "]";
  }
  if (IsAnchor(report, c)) return "anchor";
  if (cell.rate.warning.empty()) return FormatPercent(cell.rate.value);
  notes.push_back(where + "warning: " + cell.rate.warning + "; left out of the mean");
  return "(" + FormatPercent(cell.rate.value) + ") [" + std::to_string(notes.size()) + "]";
}

// Configurations down, clips across, and a mean column; the header is the first line.
std::vector<std::vector<std::string>> Grid(const Report& report, std::vector<std::string>& notes) {
  std::vector<std::vector<std::string>> grid;
  std::vector<std::string> header = {"configuration"};
  for (const Clip& clip : report.clips) header.push_back(clip.name);
  header.push_back("mean");
  grid.push_back(header);
  for (size_t c = 0; c < report.configs.size(); ++c) {
    std::vector<std::string> line = {report.configs[c].name};
    for (size_t k = 0; k < report.clips.size(); ++k) line.push_back(CellText(report, c, k, notes));
    // An anchor row whose mean is not ok falls through to MeanText and shows a dash or n/a.
    line.push_back(IsAnchor(report, c) && report.means[c].ok ? "anchor"
                                                             : MeanText(report.means[c]));
    grid.push_back(line);
  }
  return grid;
}

// Few configurations and many clips do not fit across a terminal: then clips go down.
void TurnWhenTooWide(const Report& report, std::vector<std::vector<std::string>>& grid) {
  const size_t columns = grid[0].size();
  size_t across = 0;
  for (size_t i = 0; i < columns; ++i) {
    size_t width = 0;
    for (const auto& line : grid) width = std::max(width, line[i].size());
    // Each column is charged a gap of two, the last one too, though Lines prints none there.
    // Widths 13, 10 and 6 count as 35 while the longest possible line is 33.
    across += width + 2;
  }
  // Turning helps only if clips outnumber configurations; otherwise the turned table would have at
  // least as many columns.
  if (across <= kMaxWidth || report.clips.size() <= report.configs.size()) return;
  std::vector<std::vector<std::string>> turned(columns, std::vector<std::string>(grid.size()));
  for (size_t r = 0; r < grid.size(); ++r) {
    for (size_t i = 0; i < columns; ++i) turned[i][r] = grid[r][i];
  }
  // The corner cell still says configuration after the swap, but the first column now lists clips.
  // The mean column has become the last line.
  turned[0][0] = "clip";
  grid = turned;
}

std::string Lines(const std::vector<std::vector<std::string>>& grid) {
  std::vector<size_t> widths(grid[0].size(), 0);
  for (const auto& line : grid) {
    for (size_t i = 0; i < line.size(); ++i) widths[i] = std::max(widths[i], line[i].size());
  }
  std::string out;
  for (const auto& line : grid) {
    for (size_t i = 0; i < line.size(); ++i) {
      // The last column is left unpadded so that lines carry no padding at their end.
      out += i + 1 < line.size() ? Pad(line[i], widths[i]) + "  " : line[i];
    }
    out += "\n";
  }
  return out;
}

std::string List(const std::string& heading, const std::vector<std::string>& lines) {
  if (lines.empty()) return "";
  std::string out = "\n" + heading + ":\n";
  for (const std::string& line : lines) out += "  " + line + "\n";
  return out;
}

}  // namespace

std::string TextTable(const Report& report) {
  const ReportOptions& options = report.options;
  std::string out = "zrreport: " + options.folder + ": " + std::to_string(report.tablesRead) +
                    " of " + std::to_string(report.tablesFound) + " tables read, " +
                    std::to_string(report.rowsRead) + " rows, " +
                    std::to_string(report.rowsFailed) + " failed rows left out";
  if (report.rowsDamaged > 0) out += ", " + std::to_string(report.rowsDamaged) + " damaged";
  out += "\n";
  out += std::string("BD-rate in percent at equal ") + options.Axis().name + " (" +
         MethodName(options.method) + "), negative = fewer bits than the anchor\n";
  out += "anchor: " + AnchorText(report) + "\n\n";
  std::vector<std::string> notes;
  // Grid must run before the notes are printed, since it fills them. Turning afterwards moves the
  // marks with their cells but keeps their numbers, so these follow configuration order.
  std::vector<std::vector<std::string>> grid = Grid(report, notes);
  TurnWhenTooWide(report, grid);
  out += Lines(grid);
  if (!notes.empty()) {
    out += "\n";
    for (size_t i = 0; i < notes.size(); ++i) {
      out += "[" + std::to_string(i + 1) + "] " + notes[i] + "\n";
    }
  }
  out += List("warnings", LeftOutLines(report));
  return out + List("provenance", ProvenanceLines(report));
}

// With no further metrics, the extra column helpers add nothing and the header ends at note.
std::string BdRateCsv(const Report& report) { return BdRateCsv(report, {}); }

std::string BdRateCsv(const Report& report, const std::vector<const Report*>& metrics) {
  // The other metrics' analyses group the same rows, so their configurations and clips are the
  // same, in the same order; one that does not match is left blank rather than misread.
  auto sameRows = [&report](const Report& m) {
    return m.configs.size() == report.configs.size() && m.clips.size() == report.clips.size();
  };
  std::string columns;
  for (const Report* m : metrics) {
    // Header, cell and mean helpers each add one leading comma per metric, in the same order,
    // which keeps the columns aligned.
    columns += std::string(",bd_rate_percent_") + m->options.Axis().name;
  }
  auto cellColumns = [&](size_t c, size_t k) {
    std::string text;
    for (const Report* m : metrics) {
      // The size check must come first: it short-circuits before the indexes c and k are used on
      // the other report. A failed value leaves an empty field, not a missing one.
      const bool ok = sameRows(*m) && m->cells[c][k].rate.ok;
      text += "," + (ok ? Number(m->cells[c][k].rate.value) : std::string());
    }
    return text;
  };
  auto meanColumns = [&](size_t c) {
    std::string text;
    for (const Report* m : metrics) {
      const bool ok = sameRows(*m) && m->means[c].ok;
      text += "," + (ok ? Number(m->means[c].rate) : std::string());
    }
    return text;
  };
  // Each line names the configuration it was compared with: bitrate and QP curves differ.
  auto anchorOf = [&report](size_t c) {
    // kNoAnchor is a marker, not an index, so it is tested before configs is subscripted.
    return Quote(report.anchorOf[c] == kNoAnchor ? AnchorName(report)
                                                 : report.configs[report.anchorOf[c]].name);
  };
  const std::string metric = report.options.Axis().name;
  const std::string method = MethodName(report.options.method);
  std::string out =
      "anchor,configuration,clip,width,height,frames,metric,method,bd_rate_percent,bd_quality,"
      "status,note" +
      columns + "\n";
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
        // A rate with a warning is still written here; the status column is what tells it apart.
        status = "warning";
        note = cell.rate.warning;
      }
      out += anchorOf(c) + "," + config + "," + Quote(clip.path) + "," +
             std::to_string(clip.width) + "," + std::to_string(clip.height) + "," +
             std::to_string(clip.frameCount) + "," + metric + "," + method + "," +
             (cell.rate.ok ? Number(cell.rate.value) : "") + "," +
             (cell.quality.ok ? Number(cell.quality.value) : "") + "," + status + "," +
             Quote(note) + cellColumns(c, k) + "\n";
    }
  }
  for (size_t c = 0; c < report.configs.size(); ++c) {
    const Mean& mean = report.means[c];
    if (mean.compared == 0) continue;
    std::string note = "mean over " + std::to_string(mean.clips) + " of " +
                       std::to_string(mean.compared) + " clips";
    if (mean.warned > 0) note += "; " + std::to_string(mean.warned) + " with a warning left out";
    // The commas after (mean) leave width, height and frames empty, so metric lands in its usual
    // column.
    out += anchorOf(c) + "," + Quote(report.configs[c].name) + ",(mean),,,," + metric + "," +
           method + "," + (mean.ok ? Number(mean.rate) : "") + "," +
           (mean.qualityClips > 0 ? Number(mean.quality) : "") + "," + (mean.ok ? "ok" : "n/a") +
           "," + Quote(note) + meanColumns(c) + "\n";
  }
  return out;
}

}  // namespace report
