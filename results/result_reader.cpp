#include "results/result_reader.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <thread>

#include "platform/cpu.h"
#include "platform/directory.h"
#include "platform/files.h"
#include "results/json_fields.h"
#include "results/record_schema.h"

namespace results {

const char kTableHeader[] =
    "FILE, WIDTH, HEIGHT, THREAD, FPS, PSNR, SSIM, QPISlice, BITRATE, CODEC,PRESET,OPTSTRING";

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr size_t kColumns = 12;

std::string At(const std::string& name, int line) { return name + ":" + std::to_string(line); }

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Reads a number the way the tables print them ("%f", "%.6f": also inf, -inf, nan, -nan); the
// whole text, blanks around it aside, must be the number.
bool TextToDouble(const std::string& text, double& value) {
  const char* begin = text.c_str();
  while (*begin == ' ') ++begin;
  char* end = nullptr;
  errno = 0;
  value = std::strtod(begin, &end);
  if (end == begin) return false;
  while (*end == ' ') ++end;
  return *end == '\0';
}

bool TextToInt(const std::string& text, int& value) {
  double v = 0;
  if (!TextToDouble(text, v) || !std::isfinite(v) || v != std::floor(v) || std::fabs(v) > 1e9) {
    return false;
  }
  value = static_cast<int>(v);
  return true;
}

struct CsvRecord {
  int line = 0;
  std::vector<std::string> fields;
  bool quoted = false;
};

// The characters of a table, from a text held whole or from a file read piece by piece.
class CharSource {
 public:
  explicit CharSource(const std::string& text) : data_(text.data()), size_(text.size()) {}
  explicit CharSource(std::FILE* file) : file_(file), buffer_(1 << 16) {}

  // Returns the next character without taking it, or -1 at the end.
  int Peek() {
    if (at_ == size_ && !Refill()) return -1;
    return static_cast<unsigned char>(data_[at_]);
  }
  int Get() {
    const int c = Peek();
    if (c >= 0) ++at_;
    return c;
  }
  // Appends to out every character up to the next comma or line break (or the end), which it
  // leaves; one span of the buffer at a time, since nearly all of a table is such runs.
  void TakeField(std::string& out) {
    while (at_ < size_ || Refill()) {
      const char* begin = data_ + at_;
      const char* end = data_ + size_;
      const char* stop = begin;
      while (stop != end && *stop != ',' && *stop != '\n') ++stop;
      out.append(begin, static_cast<size_t>(stop - begin));
      at_ += static_cast<size_t>(stop - begin);
      if (stop != end) return;
    }
  }
  bool failed() const { return failed_; }

 private:
  bool Refill() {
    if (file_ == nullptr) return false;
    size_ = std::fread(buffer_.data(), 1, buffer_.size(), file_);
    if (size_ == 0 && std::ferror(file_) != 0) failed_ = true;
    data_ = buffer_.data();
    at_ = 0;
    return size_ > 0;
  }

  std::FILE* file_ = nullptr;
  std::vector<char> buffer_;
  const char* data_ = nullptr;
  size_t size_ = 0;
  size_t at_ = 0;
  bool failed_ = false;
};

// Reads one record: fields separated by commas, a field in double quotes may hold commas, quotes
// (doubled) and line breaks. A carriage return before a line break is dropped, so tables written
// with CR LF read the same. line counts the lines taken. Returns false at the end of the text.
bool NextRecord(CharSource& in, int& line, CsvRecord& record) {
  if (in.Peek() < 0) return false;
  // The record's strings are reused from one record to the next.
  size_t count = 0;
  record.quoted = false;
  record.line = line;
  for (;;) {
    if (record.fields.size() <= count) record.fields.emplace_back();
    std::string& field = record.fields[count++];
    field.clear();
    std::string blanks;
    while (in.Peek() == ' ') blanks += static_cast<char>(in.Get());
    if (in.Peek() == '"') {
      record.quoted = true;
      in.Get();
      for (int c = in.Get(); c >= 0; c = in.Get()) {
        if (c == '"') {
          if (in.Peek() != '"') break;
          in.Get();
        } else if (c == '\n') {
          ++line;
        }
        field += static_cast<char>(c);
      }
    } else {
      field = blanks;
    }
    // Anything between a closing quote and the separator is kept, as a reader would see it.
    in.TakeField(field);
    if (!field.empty() && field.back() == '\r' && in.Peek() != ',') field.pop_back();
    const int separator = in.Get();
    if (separator == ',') continue;
    if (separator == '\n') ++line;
    record.fields.resize(count);
    return true;
  }
}

std::string TrimOneBlank(const std::string& text) {
  return !text.empty() && text[0] == ' ' ? text.substr(1) : text;
}

std::string Join(const std::vector<std::string>& parts, size_t from, size_t to) {
  std::string joined;
  for (size_t k = from; k < to; ++k) joined += (k > from ? "," : "") + parts[k];
  return joined;
}

// Tables written before fields were quoted split a comma inside a path or option text into extra
// fields. The eight numbers between FILE and CODEC are always there, so find them and give the
// extra fields back to FILE (before them) or to OPTSTRING (after them).
bool RegroupUnquoted(std::vector<std::string>& fields) {
  for (size_t first = 1; first + 11 <= fields.size(); ++first) {
    bool numbers = true;
    for (size_t k = first; k < first + 8 && numbers; ++k) {
      double v = 0;
      numbers = fields[k].size() > 1 && fields[k][0] == ' ' && TextToDouble(fields[k], v);
    }
    if (!numbers) continue;
    std::vector<std::string> regrouped;
    regrouped.push_back(Join(fields, 0, first));
    for (size_t k = first; k < first + 8; ++k) regrouped.push_back(fields[k]);
    regrouped.push_back(fields[first + 8]);
    regrouped.push_back(fields[first + 9]);
    regrouped.push_back(Join(fields, first + 10, fields.size()));
    fields = regrouped;
    return true;
  }
  return false;
}

// Returns the line on which each element of the top-level object's arrays starts, in order, so a
// message about row k can name its line; the rows list is the only array at that depth.
std::vector<int> RowStartLines(const std::string& text) {
  std::vector<int> lines;
  std::string stack;
  bool inString = false, expectElement = false;
  int line = 1;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') ++line;
    if (inString) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
      continue;
    }
    if (expectElement && c != ' ' && c != '\t' && c != '\r' && c != '\n') {
      if (c != ']') lines.push_back(line);
      expectElement = false;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      stack += c;
      expectElement = stack == "{[";
    } else if ((c == '}' || c == ']') && !stack.empty()) {
      stack.pop_back();
    } else if (c == ',' && stack == "{[") {
      expectElement = true;
    }
  }
  return lines;
}

// Reads one sidecar row through the record tables the harness writes it with.
bool ReadSidecarRow(const Json& row, RowRecord& record, std::string& problem) {
  SidecarRow read;
  if (!results::ReadSidecarRow(row, &read, &problem)) return false;
  record.clip = read.rowCase.inputFile;
  record.width = read.rowCase.width;
  record.height = read.rowCase.height;
  record.frameCount = read.rowCase.frameCount;
  record.encoder = read.shortName;
  record.preset = read.rowCase.preset;
  record.optstring = read.rowCase.optstring;
  record.qpRow = read.plan.kind == RateKind::kQp;
  record.rateValue = read.plan.value;
  record.scale = read.plan.scale;
  record.encodedWidth = read.plan.encodedWidth;
  record.encodedHeight = read.plan.encodedHeight;
  record.rcMode = read.Holds("case.rcMode") ? read.rowCase.rcMode : -1;
  record.threads = read.rowCase.threads;
  record.bitstreamSha256 = read.result.bitstreamSha256;
  record.rowKey = read.result.rowKey;
  record.reused = read.result.reused;
  const encode::EncodeResult& readEncode = read.result.encode;
  record.pixfmt = readEncode.pixfmt;
  record.fpsNum = readEncode.fpsNum;
  record.fpsDen = readEncode.fpsDen;
  // The size the encode read (a Y4M header's) when the case left it out.
  if (record.width == 0 && readEncode.width > 0) record.width = readEncode.width;
  if (record.height == 0 && readEncode.height > 0) record.height = readEncode.height;
  if (!read.result.ok) {
    record.failed = true;
    record.reason = read.result.reason.empty() ? "failed, no reason given" : read.result.reason;
    return true;
  }
  const auto held = [&read](const char* name, double value) {
    return read.Holds(name) ? value : kNaN;
  };
  const encode::EncodeResult& e = read.result.encode;
  const quality::QualityResult& q = read.result.quality;
  record.bitrateKbps = e.bitrateKbps;
  record.psnrY = q.psnr[0];
  record.psnrYuv611 = held("quality.psnr.global611", read.psnr611);
  record.ssimY = held("quality.ssim.y", q.ssim[0]);
  record.ssimDbY = held("quality.ssimDb.y", read.ssimDbY);
  for (int m = 0; m < metric::kMetricCount; ++m) {
    for (int k = 0; k < metric::kMetrics[m].rowValueCount; ++k) {
      const int at = metric::RowValueOffset(m) + k;
      record.extra.Set(
          at,
          held(("quality." + std::string(metric::kMetrics[m].rowValues[k])).c_str(), q.extra[at]));
    }
  }
  record.fps = held("encode.fps", e.fps);
  record.cpuMs = held("encode.cpuMs", e.cpuMs);
  record.framesEncoded = held("encode.packetsEncoded", e.packetsEncoded);
  return true;
}

// The columns of the harness's tables, in the order it writes them.
enum Column {
  kFile,
  kWidth,
  kHeight,
  kThread,
  kFps,
  kPsnr,
  kSsim,
  kQp,
  kBitrate,
  kCodec,
  kPreset,
  kOptstring,
  kColumnCount
};
const char* const kColumnNames[kColumnCount] = {"FILE",    "WIDTH", "HEIGHT", "THREAD",
                                                "FPS",     "PSNR",  "SSIM",   "QPISlice",
                                                "BITRATE", "CODEC", "PRESET", "OPTSTRING"};
// A table needs these; the others read as unknown (0, NaN or empty) where a table lacks them.
constexpr Column kNeeded[] = {kFile, kWidth, kHeight, kPsnr, kSsim, kBitrate, kCodec};

// Where each column of one table's header is (-1: the table lacks it), found by name, and the
// columns of other names, which are ignored.
struct TableColumns {
  size_t count = 0;
  bool standard = false;  // the header is kTableHeader itself
  int at[kColumnCount];
  std::vector<std::string> ignored;
};

std::string TrimBlanks(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

TableColumns MapTableColumns(const std::string& header) {
  TableColumns columns;
  columns.standard = header == kTableHeader;
  for (int& at : columns.at) at = -1;
  size_t start = 0;
  for (int index = 0;; ++index) {
    const size_t comma = header.find(',', start);
    const std::string name =
        TrimBlanks(header.substr(start, comma == std::string::npos ? comma : comma - start));
    bool known = false;
    for (int c = 0; c < kColumnCount && !known; ++c) {
      if (name == kColumnNames[c] && columns.at[c] < 0) {
        columns.at[c] = index;
        known = true;
      }
    }
    if (!known) columns.ignored.push_back(name);
    ++columns.count;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return columns;
}

// Turns one record of a table into a row; false, with a message, when it is damaged.
bool TableRow(const std::string& name, const TableColumns& columns, CsvRecord& record,
              RowRecord& row, std::vector<std::string>& messages) {
  const int line = record.line + 1;
  // Only the harness's own columns can be regrouped: their eight numbers are known.
  if (columns.standard && record.fields.size() > kColumns && !record.quoted) {
    RegroupUnquoted(record.fields);
  }
  if (record.fields.size() != columns.count) {
    messages.push_back(At(name, line) + ": " + std::to_string(record.fields.size()) +
                       " fields, not " + std::to_string(columns.count) + "; row left out");
    return false;
  }
  static const std::string kNone;
  const auto f = [&](Column c) -> const std::string& {
    return columns.at[c] < 0 ? kNone : record.fields[static_cast<size_t>(columns.at[c])];
  };
  row.table = name;
  row.line = line;
  row.clip = f(kFile);
  row.encoder = TrimOneBlank(f(kCodec));
  row.preset = f(kPreset);
  row.optstring = f(kOptstring);
  int qp = 0;
  double fps = kNaN;
  double threads = 0;
  int bad = -1;
  if (!TextToInt(f(kWidth), row.width))
    bad = kWidth;
  else if (!TextToInt(f(kHeight), row.height))
    bad = kHeight;
  else if (columns.at[kThread] >= 0 && !TextToDouble(f(kThread), threads))
    bad = kThread;
  else if (columns.at[kFps] >= 0 && !TextToDouble(f(kFps), fps))
    bad = kFps;
  else if (!TextToDouble(f(kPsnr), row.psnrY))
    bad = kPsnr;
  else if (!TextToDouble(f(kSsim), row.ssimY))
    bad = kSsim;
  else if (columns.at[kQp] >= 0 && !TextToInt(f(kQp), qp))
    bad = kQp;
  else if (!TextToDouble(f(kBitrate), row.bitrateKbps))
    bad = kBitrate;
  if (bad >= 0) {
    messages.push_back(At(name, line) + ": " + kColumnNames[bad] + " is not a number (\"" +
                       TrimOneBlank(f(static_cast<Column>(bad))) + "\"); row left out");
    return false;
  }
  row.fps = fps;
  row.threads = std::isfinite(threads) ? static_cast<int>(threads) : 0;
  row.qpRow = qp != 0;
  row.rateValue = qp;
  // The table has no status column: a row whose measurement failed carries zeros.
  if (row.psnrY == 0 && row.ssimY == 0) {
    row.failed = true;
    row.reason = "no quality measured (PSNR and SSIM are 0)";
  } else if (!(row.bitrateKbps > 0) || !std::isfinite(row.bitrateKbps)) {
    row.failed = true;
    row.reason = "no bitrate measured";
  }
  return true;
}

// Reads a table from in: the header line, then its records one at a time. The columns are found
// by name, so a table of an older or newer harness (fewer columns, or more) is read as far as its
// columns go; those this reader does not know are named once and ignored.
bool ReadTable(const std::string& name, CharSource& in, std::vector<RowRecord>& rows,
               std::vector<std::string>& messages) {
  std::string header;
  for (int c = in.Get(); c >= 0 && c != '\n'; c = in.Get()) header += static_cast<char>(c);
  // A byte order mark, which some editors put before the first line, is no part of the header.
  static const char kBom[] = "\xEF\xBB\xBF";
  if (header.compare(0, 3, kBom) == 0) header.erase(0, 3);
  if (!header.empty() && header.back() == '\r') header.pop_back();
  const TableColumns columns = MapTableColumns(header);
  for (const Column needed : kNeeded) {
    if (columns.at[needed] < 0) {
      messages.push_back(At(name, 1) + ": not a zrharness table (the first line is not \"" +
                         kTableHeader + "\")");
      return false;
    }
  }
  if (!columns.ignored.empty()) {
    std::string list;
    for (const std::string& column : columns.ignored) list += (list.empty() ? "" : ", ") + column;
    messages.push_back(At(name, 1) + ": column" + (columns.ignored.size() == 1 ? " " : "s ") +
                       list + " not known to this zrreport: ignored");
  }
  int line = 1, rowNumber = 0;
  CsvRecord record;
  while (NextRecord(in, line, record)) {
    if (record.fields.size() == 1 && record.fields[0].empty() && !record.quoted) continue;
    RowRecord row;
    row.rowNumber = ++rowNumber;  // damaged rows count too: the per-frame file numbers them
    if (TableRow(name, columns, record, row, messages)) rows.push_back(std::move(row));
  }
  return true;
}

// Returns the line of text on which a number the JSON library could not hold (1e400) begins: the
// library names the number but not its place.
int LineOfNumber(const std::string& text, const std::string& what) {
  const size_t quote = what.find('\'');
  const size_t end = quote == std::string::npos ? quote : what.find('\'', quote + 1);
  if (end == std::string::npos) return 1;
  const size_t at = text.find(what.substr(quote + 1, end - quote - 1));
  if (at == std::string::npos) return 1;
  return 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(at), '\n'));
}

bool ReadWholeFile(const std::string& path, std::string& text) {
  std::FILE* file = platform::OpenRegularFileForReading(path);
  if (file == nullptr) return false;
  char buffer[1 << 16];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  return !failed;
}

}  // namespace

ExtraRowValues::ExtraRowValues(const ExtraRowValues& other)
    : values_(other.values_ == nullptr ? nullptr
                                       : std::make_unique<metric::PerRow>(*other.values_)) {}

ExtraRowValues& ExtraRowValues::operator=(const ExtraRowValues& other) {
  if (this != &other) {
    values_ = other.values_ == nullptr ? nullptr : std::make_unique<metric::PerRow>(*other.values_);
  }
  return *this;
}

double ExtraRowValues::operator[](int index) const {
  return values_ == nullptr ? kNaN : (*values_)[index];
}

void ExtraRowValues::Set(int index, double value) {
  if (values_ == nullptr) {
    if (std::isnan(value)) return;
    values_ = std::make_unique<metric::PerRow>();
  }
  (*values_)[index] = value;
}

RowRecord::RowRecord()
    : psnrY(kNaN),
      psnrYuv611(kNaN),
      ssimY(kNaN),
      ssimDbY(kNaN),
      fps(kNaN),
      cpuMs(kNaN),
      framesEncoded(kNaN) {}

bool ParseTable(const std::string& name, const std::string& text, std::vector<RowRecord>& rows,
                std::vector<std::string>& messages) {
  CharSource in(text);
  return ReadTable(name, in, rows, messages);
}

bool ReadTableFile(const std::string& name, const std::string& path, std::vector<RowRecord>& rows,
                   std::vector<std::string>& messages) {
  std::FILE* file = platform::OpenRegularFileForReading(path);
  if (file == nullptr) {
    messages.push_back(name + ": cannot be read");
    return false;
  }
  CharSource in(file);
  const size_t rowsBefore = rows.size();
  const size_t messagesBefore = messages.size();
  const bool table = ReadTable(name, in, rows, messages);
  std::fclose(file);
  if (in.failed()) {
    // A table that could not be read to its end gives nothing rather than a part.
    rows.resize(rowsBefore);
    messages.resize(messagesBefore);
    messages.push_back(name + ": cannot be read");
    return false;
  }
  return table;
}

bool ParseSidecar(const std::string& name, const std::string& text, std::vector<RowRecord>& rows,
                  std::vector<std::string>& messages) {
  Provenance unused;
  return ParseSidecar(name, text, rows, messages, &unused);
}

bool ParseSidecar(const std::string& name, const std::string& text, std::vector<RowRecord>& rows,
                  std::vector<std::string>& messages, Provenance* provenance) {
  Json document;
  try {
    document = Json::parse(text);
  } catch (const Json::parse_error& error) {
    // The library words its own position ("at line 3, column 5"); keep its words after ours.
    int line = 1;
    const std::string what = error.what();
    const size_t at = what.find("at line ");
    if (at != std::string::npos) {
      line = std::atoi(what.c_str() + at + 8);
    } else {
      const size_t limit = std::min(static_cast<size_t>(error.byte), text.size());
      for (size_t i = 0; i + 1 < limit; ++i) line += text[i] == '\n';
    }
    messages.push_back(At(name, line) + ": not valid JSON: " + error.what());
    return false;
  } catch (const Json::exception& error) {
    // A number beyond the range of a double (1e400): the document cannot be read as it stands.
    messages.push_back(At(name, LineOfNumber(text, error.what())) +
                       ": not valid JSON: " + error.what());
    return false;
  }
  const Json* format = results::FindKey(document, "format");
  const Json* version = results::FindKey(document, "version");
  if (format == nullptr || !format->is_string() || *format != "zrharness-rows") {
    messages.push_back(At(name, 1) +
                       ": not a zrharness row sidecar (\"format\" is not \"zrharness-rows\")");
    return false;
  }
  if (version == nullptr || !version->is_number_integer() || *version != 1) {
    messages.push_back(At(name, 1) + ": sidecar version " +
                       (version == nullptr ? std::string("missing") : results::DumpJson(*version)) +
                       " is not supported (this zrreport reads version 1)");
    return false;
  }
  const Json* list = results::FindKey(document, "rows");
  if (list == nullptr || !list->is_array()) {
    messages.push_back(At(name, 1) + ": \"rows\" is missing or not a list");
    return false;
  }
  // Provenance is read as leniently as a row: a sidecar of an older harness has none.
  Provenance made;
  results::FieldReader in(true);
  const Json* head = results::FindKey(document, "provenance");
  if (head != nullptr && head->is_object()) {
    in.Get(*head, results::ProvenanceFields(), results::kInSidecar, "provenance.", &made);
  }
  in.Member(document, "endTime", "", results::SlotOf(&made.endTime));
  if (!in.ok()) {
    messages.push_back(At(name, 1) + ": " + in.error() + "; provenance left out");
    made = Provenance();
  }
  *provenance = made;
  const std::vector<int> lines = RowStartLines(text);
  size_t index = 0;
  for (const Json& row : *list) {
    const int line = index < lines.size() ? lines[index] : 1;
    ++index;
    RowRecord record;
    record.table = name;
    record.line = line;
    record.rowNumber = static_cast<int>(index);
    record.fromSidecar = true;
    std::string problem;
    if (!ReadSidecarRow(row, record, problem)) {
      messages.push_back(At(name, line) + ": row " + std::to_string(index) + ": " + problem +
                         "; row left out");
      continue;
    }
    rows.push_back(std::move(record));
  }
  return true;
}

bool IsTableName(const std::string& name) {
  return EndsWith(name, ".csv") && !EndsWith(name, ".frames.csv") && name != "bdrate.csv" &&
         name.size() > 4;
}

namespace {

// What one table gave, before it joins the folder's list in name order.
struct TableContents {
  std::vector<RowRecord> rows;
  std::vector<std::string> messages;
  bool read = false;
  bool fromSidecar = false;
  std::string name;
  Provenance provenance;
};

TableContents ReadOneTable(const std::string& base, const std::string& name) {
  TableContents table;
  table.name = name;
  const std::string sidecarName = name.substr(0, name.size() - 4) + ".json";
  std::string sidecar;
  if (platform::PathExists(base + sidecarName)) {
    if (!ReadWholeFile(base + sidecarName, sidecar)) {
      table.messages.push_back(sidecarName + ": cannot be read; " + name + " read alone");
    } else {
      const size_t said = table.messages.size();
      const bool parsed =
          ParseSidecar(sidecarName, sidecar, table.rows, table.messages, &table.provenance);
      if (parsed && (!table.rows.empty() || table.messages.size() == said)) {
        table.read = true;
        table.fromSidecar = true;
        return table;
      }
      // A sidecar none of whose rows can be used says nothing the table does not say better.
      if (parsed) {
        table.messages.push_back(sidecarName + ": no row can be used");
      }
      table.messages.back() += "; " + name + " read alone";
    }
  }
  table.read = ReadTableFile(name, base + name, table.rows, table.messages);
  return table;
}

}  // namespace

FolderContents ReadResultFolder(const std::string& folder) {
  FolderContents contents;
  std::vector<std::string> names;
  if (!platform::ListFolder(folder, names)) {
    contents.messages.push_back(
        folder + ": " +
        (platform::PathExists(folder) ? "not a folder that can be read" : "no such folder"));
    return contents;
  }
  std::string base = folder;
  if (!base.empty() && base.back() != platform::kPathSeparator) base += platform::kPathSeparator;
  std::vector<std::string> tables;
  for (const std::string& name : names) {
    if (IsTableName(name)) tables.push_back(name);
  }
  contents.tablesFound = static_cast<int>(tables.size());

  // Parsing the sidecars is most of the run on a large folder, and tables are independent: read
  // them on a few threads, then join their rows in name order, so the result does not depend on
  // which finished first.
  std::vector<TableContents> read(tables.size());
  std::atomic<size_t> next{0};
  auto work = [&]() {
    for (size_t i = next++; i < tables.size(); i = next++) read[i] = ReadOneTable(base, tables[i]);
  };
  const size_t threads =
      std::min<size_t>({tables.size(), static_cast<size_t>(platform::AvailableCores()), 8});
  std::vector<std::thread> pool;
  for (size_t t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (std::thread& thread : pool) thread.join();

  // Each table's rows are moved over and freed at once, so the rows are held about once, not
  // twice: a single table's list is taken whole.
  size_t total = 0;
  for (const TableContents& table : read) total += table.rows.size();
  if (read.size() > 1) contents.rows.reserve(total);
  for (TableContents& table : read) {
    if (table.read) ++contents.tablesRead;
    // Under the name its rows carry (the sidecar's), so the report finds the rows a table made.
    if (table.fromSidecar) {
      contents.provenance.push_back(
          {table.name.substr(0, table.name.size() - 4) + ".json", std::move(table.provenance)});
    }
    for (std::string& message : table.messages) contents.messages.push_back(std::move(message));
    if (read.size() == 1) {
      contents.rows = std::move(table.rows);
    } else {
      for (RowRecord& row : table.rows) contents.rows.push_back(std::move(row));
    }
    std::vector<RowRecord>().swap(table.rows);
  }
  return contents;
}

}  // namespace results
