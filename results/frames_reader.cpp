/*
 * Parses the text of two line-based files, per-frame values and crops, into maps keyed by row
 * number, and derives the names of those files from a table's name. Both parsers work alike: the
 * first line decides whether the file is of the right kind, then a line parser returns an empty
 * string or the reason a line is bad. Bad lines are skipped and counted, and one message gives the
 * first of them. For per-frame files the header is first mapped from column names to positions,
 * and the field table then says where each value goes.
 */
#include "results/frames_reader.h"

#include <cmath>
#include <cstdlib>

#include "results/record_schema.h"

namespace results {

namespace {

// The value columns, as the per-frame writer names them: the frame fields marked kInFramesCsv,
// "." written as "_".
const std::vector<const results::Field<quality::FrameQuality>*>& ValueColumns() {
  // Built on the first call and kept for the life of the process. The list holds pointers into the
  // table that FrameFields() returns, so that table has to last as long.
  static const std::vector<const results::Field<quality::FrameQuality>*> columns = [] {
    std::vector<const results::Field<quality::FrameQuality>*> list;
    for (const results::Field<quality::FrameQuality>& field : results::FrameFields()) {
      if ((field.use & results::kInFramesCsv) != 0) list.push_back(&field);
    }
    return list;
  }();
  return columns;
}

// The columns up to the last value column, without the scale columns, which FramesHeader adds.
// Names and order must stay those that FramesCsvWriter::Begin writes.
std::string Header() {
  std::string header = "row,frame,type";
  for (const results::Field<quality::FrameQuality>* field : ValueColumns()) {
    std::string column = field->key;
    for (char& c : column) c = c == '.' ? '_' : c;
    header += ',' + column;
  }
  return header;
}

// The columns a row's scale adds after the values (docs/hull.md); known, and not drawn.
constexpr const char* kScaleColumns[] = {"scale", "encodedWidth", "encodedHeight"};

bool EndsWith(const std::string& text, const std::string& end) {
  // The size test comes first because the subtraction would wrap around for a text shorter than
  // the ending.
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A number as the harness writes it (%.6f, inf, -inf, nan, -nan); false for anything else.
bool Number(const std::string& text, double& value) {
  if (text == "inf")
    value = INFINITY;
  else if (text == "-inf")
    value = -INFINITY;
  else if (text == "nan" || text == "-nan")
    value = NAN;
  else {
    // strtod converts nothing in an empty text and leaves end at the terminator, so without this
    // test an empty cell would pass as 0.
    if (text.empty()) return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    // Refuses text left over after the number ("1.5x") and values that overflow to infinity
    // ("1e999"); the infinities the harness writes were matched by their spelling above.
    if (*end != '\0' || !std::isfinite(value)) return false;
  }
  return true;
}

// Digits only, so a sign or a blank is refused. The limit of nine digits keeps the largest value,
// 999999999, within a 32-bit int, so atoi cannot overflow.
bool Whole(const std::string& text, int& value) {
  if (text.empty() || text.size() > 9) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  value = std::atoi(text.c_str());
  return true;
}

// The column names of the per-frame file's value fields: the key, "." written as "_".
std::string ColumnName(const results::Field<quality::FrameQuality>& field) {
  std::string column = field.key;
  for (char& c : column) c = c == '.' ? '_' : c;
  return column;
}

// Where each column of one file's header is: row, frame and type by name, and each value column
// of the writer's, or none (-1) for a column the file lacks. A column of another name is ignored.
struct ColumnMap {
  int count = 0;  // columns of the header
  int row = -1, frame = -1, type = -1;
  // Entry k is the position in the file of the k-th value column, or -1.
  std::vector<int> values;  // by ValueColumns()
  std::vector<std::string> ignored;
};

// Splits at each comma and gives quotes no special meaning. Empty fields are kept, so "1,,P" gives
// three fields and an empty line gives one; the field count in ParseLine relies on that.
std::vector<std::string> SplitFields(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (true) {
    const size_t comma = line.find(',', start);
    fields.push_back(line.substr(start, comma == std::string::npos ? comma : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return fields;
}

// The first column of a name wins: a second "row", "frame", "type" or value column finds its place
// taken and ends up in ignored. For "row,frame,foo,type" the map has row 0, frame 1 and type 3,
// with "foo" ignored.
ColumnMap MapColumns(const std::string& header) {
  ColumnMap map;
  const std::vector<std::string> names = SplitFields(header);
  map.count = static_cast<int>(names.size());
  map.values.assign(ValueColumns().size(), -1);
  for (int at = 0; at < map.count; ++at) {
    const std::string& name = names[static_cast<size_t>(at)];
    bool known = true;
    if (name == "row" && map.row < 0) {
      map.row = at;
    } else if (name == "frame" && map.frame < 0) {
      map.frame = at;
    } else if (name == "type" && map.type < 0) {
      map.type = at;
    } else if (name == kScaleColumns[0] || name == kScaleColumns[1] || name == kScaleColumns[2]) {
      // Known: the row's scale, which the table's rows carry too.
    } else {
      known = false;
      for (size_t k = 0; k < ValueColumns().size(); ++k) {
        if (map.values[k] < 0 && name == ColumnName(*ValueColumns()[k])) {
          map.values[k] = at;
          known = true;
          break;
        }
      }
    }
    if (!known) map.ignored.push_back(name);
  }
  return map;
}

// Parses one line into frame (and its row); returns "" or what is wrong with it. A value column
// the file lacks leaves the value not-a-number.
std::string ParseLine(const std::string& line, const ColumnMap& map, int& row, FrameValues& frame) {
  // Needs a map with row and frame found, which ParseFramesFile checks before the first call. Once
  // the field count equals the header's, any position in the map is a valid index into fields.
  const std::vector<std::string> fields = SplitFields(line);
  if (static_cast<int>(fields.size()) != map.count) {
    return std::to_string(fields.size()) + " fields, not " + std::to_string(map.count);
  }
  const auto field = [&fields](int at) -> const std::string& {
    return fields[static_cast<size_t>(at)];
  };
  if (!Whole(field(map.row), row) || row < 1) {
    return "row is not a row number (\"" + field(map.row) + "\")";
  }
  if (!Whole(field(map.frame), frame.frame)) {
    return "frame is not a frame number (\"" + field(map.frame) + "\")";
  }
  // A file without a type column is treated like one with an empty cell: both give type 0.
  const std::string type = map.type >= 0 ? field(map.type) : std::string();
  if (type.size() > 1 || (type.size() == 1 && type != "I" && type != "i" && type != "P")) {
    return "type is not I, i, P or empty (\"" + type + "\")";
  }
  frame.type = type.empty() ? 0 : type[0];
  // The values go through a temporary FrameQuality because the field table's slots point into that
  // type; what the report needs is copied out of it at the end.
  quality::FrameQuality values = {};
  for (size_t k = 0; k < ValueColumns().size(); ++k) {
    const results::Slot slot = ValueColumns()[k]->slot(values);
    // Checked before the cast below, which is valid only for a slot that holds a double.
    if (slot.kind != results::ValueKind::kDouble)
      return ColumnName(*ValueColumns()[k]) + " is not a number";
    double& value = *static_cast<double*>(slot.at);
    if (map.values[k] < 0) {
      value = NAN;
      continue;
    }
    const std::string& text = field(map.values[k]);
    // A column of a metric not measured holds an empty cell.
    if ((ValueColumns()[k]->use & results::kEmptyWhenNan) != 0 && text.empty()) {
      value = NAN;
    } else if (!Number(text, value)) {
      return ColumnName(*ValueColumns()[k]) + " is not a number (\"" + text + "\")";
    }
  }
  for (int plane = 0; plane < 3; ++plane) {
    frame.psnr[plane] = values.psnr[plane];
    frame.ssim[plane] = values.ssim[plane];
  }
  frame.extra = values.extra;
  return "";
}

}  // namespace

const std::string& FramesHeader() {
  static const std::string header = [] {
    std::string full = Header();
    for (const char* column : kScaleColumns) full += std::string(",") + column;
    return full;
  }();
  return header;
}

// Adds to rows without clearing it and keeps the frames in the order of the file, with no sorting.
// Unknown columns and bad lines give messages but still return true; false means that the header
// names no row or no frame column.
bool ParseFramesFile(const std::string& name, const std::string& text, FramesByRow& rows,
                     std::vector<std::string>& messages, const std::set<int>* only) {
  // Without a line break at is npos: the whole text is then the header and the loop below does not
  // run.
  size_t at = text.find('\n');
  std::string header = text.substr(0, at);
  if (!header.empty() && header.back() == '\r') header.pop_back();
  // The columns are found by name, so a file of an older harness (fewer columns) or a newer one
  // (columns this one does not know) is still read; only row and frame are needed.
  const ColumnMap map = MapColumns(header);
  if (map.row < 0 || map.frame < 0) {
    messages.push_back(name +
                       ":1: not a per-frame file (the first line names no row and frame "
                       "columns, as \"" +
                       FramesHeader() + "\" does); no per-frame values from it");
    return false;
  }
  if (!map.ignored.empty()) {
    std::string list;
    for (const std::string& column : map.ignored) list += (list.empty() ? "" : ", ") + column;
    messages.push_back(name + ":1: column" + (map.ignored.size() == 1 ? " " : "s ") + list +
                       " not known to this zrreport: ignored");
  }
  int lineNumber = 1, leftOut = 0, firstBad = 0;
  std::string firstWhy;
  // Here at is the line break before the next line. The second test ends the loop at a final line
  // break, so it does not count as the start of another line.
  while (at != std::string::npos && at + 1 < text.size()) {
    const size_t start = at + 1;
    at = text.find('\n', start);
    std::string line = text.substr(start, at == std::string::npos ? at : at - start);
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Blank lines are not errors, but they were counted above, so the line number in the message
    // matches the file.
    if (line.empty()) continue;
    int row = 0;
    FrameValues frame;
    const std::string why = ParseLine(line, map, row, frame);
    if (!why.empty()) {
      if (leftOut++ == 0) {
        firstBad = lineNumber;
        firstWhy = why;
      }
      continue;
    }
    // The filter comes after the parsing, so bad lines are counted whichever rows were asked for.
    if (only == nullptr || only->count(row) != 0) rows[row].push_back(frame);
  }
  if (leftOut > 0) {
    messages.push_back(name + ":" + std::to_string(firstBad) + ": " + firstWhy + "; " +
                       std::to_string(leftOut) + " per-frame line" + (leftOut == 1 ? "" : "s") +
                       " of the file left out");
  }
  return true;
}

namespace {

// Returns the name without its ending, or "" when it has neither ending or is nothing but the
// ending, as ".csv" is.
std::string StemOf(const std::string& table) {
  for (const char* end : {".csv", ".json"}) {
    if (EndsWith(table, end) && table.size() > std::string(end).size()) {
      return table.substr(0, table.size() - std::string(end).size());
    }
  }
  return "";
}

// Tests length and characters without decoding: "QUJD" passes, "QUJ" fails because its length is
// not a multiple of 4.
bool IsBase64(const std::string& text) {
  if (text.empty() || text.size() % 4 != 0) return false;
  for (const char c : text) {
    const bool digit = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '+' || c == '/' || c == '=';
    if (!digit) return false;
  }
  return true;
}

// Splits at single blanks into at most most words; the last one takes the rest of the line, blanks
// included. With most 3, "3 - no frames" gives "3", "-" and "no frames".
std::vector<std::string> Words(const std::string& line, size_t most) {
  std::vector<std::string> words;
  size_t start = 0;
  while (start <= line.size() && words.size() + 1 < most) {
    const size_t blank = line.find(' ', start);
    if (blank == std::string::npos) break;
    words.push_back(line.substr(start, blank - start));
    start = blank + 1;
  }
  words.push_back(line.substr(start));
  return words;
}

// Parses one line of a crops file; returns "" or what is wrong with it.
std::string ParseCropLine(const std::string& line, int& row, CropRecord& crop, std::string& none) {
  // A tenth field would stay inside the ninth word, where its blank makes IsBase64 fail.
  const std::vector<std::string> words = Words(line, 9);
  // A "-" in second place marks a row that gives a reason instead of a crop. This is tested before
  // the word count, since a reason may have any number of words.
  if (words.size() >= 2 && words[1] == "-") {
    if (!Whole(words[0], row) || row < 1) return "row is not a row number";
    // Split again at three words so that the reason keeps its blanks; "3 -" has no third word and
    // gets the stock text.
    none = Words(line, 3).size() == 3 ? Words(line, 3)[2] : "no reason given";
    return "";
  }
  if (words.size() != 9) return std::to_string(words.size()) + " fields, not 9";
  // The order is that of the fields in the line; the message below counts them from 1.
  int* numbers[] = {&row, &crop.frame, &crop.x, &crop.y, &crop.width, &crop.height};
  for (int k = 0; k < 6; ++k) {
    if (!Whole(words[k], *numbers[k])) return "field " + std::to_string(k + 1) + " is not a number";
  }
  // Whole lets 0 through, which is fine for frame, x and y but not for a row number or a size.
  if (row < 1 || crop.width < 1 || crop.height < 1 || crop.width > 4096 || crop.height > 4096) {
    return "a row number or crop size is out of range";
  }
  // Number accepts nan, and the negated comparison refuses it along with negative values; a plain
  // "less than 0" would let nan pass.
  if (!Number(words[6], crop.sse) || !(crop.sse >= 0)) return "the error is not a number";
  if (!IsBase64(words[7]) || !IsBase64(words[8])) return "an image is not base64";
  crop.sourceBase64 = words[7];
  crop.decodeBase64 = words[8];
  return "";
}

}  // namespace

const char kCropsHeader[] = "zrharness-crops 1";

bool ParseCropsFile(const std::string& name, const std::string& text, CropsByRow& rows,
                    std::vector<std::string>& messages) {
  size_t at = text.find('\n');
  // The first line has to match exactly, as the fields that follow have fixed places and no column
  // names.
  if (text.substr(0, at) != kCropsHeader) {
    messages.push_back(name + ":1: not a crops file (the first line is not \"" +
                       std::string(kCropsHeader) + "\"); no crops from it");
    return false;
  }
  int lineNumber = 1, leftOut = 0, firstBad = 0;
  std::string firstWhy;
  while (at != std::string::npos && at + 1 < text.size()) {
    const size_t start = at + 1;
    at = text.find('\n', start);
    const std::string line = text.substr(start, at == std::string::npos ? at : at - start);
    ++lineNumber;
    if (line.empty()) continue;
    int row = 0;
    CropRecord crop;
    std::string none;
    const std::string why = ParseCropLine(line, row, crop, none);
    if (!why.empty()) {
      if (leftOut++ == 0) {
        firstBad = lineNumber;
        firstWhy = why;
      }
      continue;
    }
    if (!none.empty()) {
      // A later reason for the same row replaces the earlier one, while crops of the same row add
      // up.
      rows.none[row] = none;
    } else {
      rows.crops[row].push_back(std::move(crop));
    }
  }
  if (leftOut > 0) {
    messages.push_back(name + ":" + std::to_string(firstBad) + ": " + firstWhy + "; " +
                       std::to_string(leftOut) + " crop line" + (leftOut == 1 ? "" : "s") +
                       " of the file left out");
  }
  return true;
}

// The empty stem is tested so that a name with another ending gives "" and not a bare
// ".frames.csv".
std::string FramesFileOf(const std::string& table) {
  const std::string stem = StemOf(table);
  return stem.empty() ? "" : stem + ".frames.csv";
}

std::string CropsFileOf(const std::string& table) {
  const std::string stem = StemOf(table);
  return stem.empty() ? "" : stem + ".crops";
}

}  // namespace results
