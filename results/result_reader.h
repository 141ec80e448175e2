// Reading a result folder: the harness's CSV tables and, where one sits beside a table, its JSON
// row sidecar, turned into one flat list of rows. The sidecar is preferred (it has every plane,
// the weighted PSNR, speed and each row's status); a table without one gives luma PSNR and SSIM
// only. Input that is not what the harness writes is reported as a message naming the file and
// line, and the rest of the folder is still read. Nothing here prints: messages are returned.
//
// The reader belongs to the results layer, beside the writers: a sidecar row is read through the
// same field tables (results/record_schema.h) and the same value policy (inf, nan, texts that
// are not UTF-8) the harness writes it with. Its names stay in the namespace report, zrreport's.
#ifndef ZRHARNESS_RESULTS_RESULT_READER_H_
#define ZRHARNESS_RESULTS_RESULT_READER_H_

#include <memory>
#include <string>
#include <vector>

#include "metric/metric_table.h"
#include "results/provenance.h"

namespace results {

// The extra metrics' row values of one row (metric::PerRow), held only once the row has one:
// most rows of a large folder (tables without sidecar, rows measured for PSNR and SSIM alone)
// have none, and a million rows would otherwise carry a hundred megabytes of NaN. A value that
// is not held reads as NaN.
class ExtraRowValues {
 public:
  ExtraRowValues() = default;
  ExtraRowValues(const ExtraRowValues& other);
  ExtraRowValues& operator=(const ExtraRowValues& other);
  ExtraRowValues(ExtraRowValues&&) noexcept = default;
  ExtraRowValues& operator=(ExtraRowValues&&) noexcept = default;

  double operator[](int index) const;
  // Sets the value at index (a place in the metric table); NaN is what is not held, so setting
  // it to a row that holds none keeps nothing.
  void Set(int index, double value);

 private:
  std::unique_ptr<metric::PerRow> values_;
};

// One rate point as read. Quality values the source does not hold are NaN; a NaN read from the
// source is NaN as well, and +inf stays +inf (lossless rows): the caller decides.
struct RowRecord {
  std::string table;  // file the row came from (name within the folder)
  int line = 0;       // line of the file where the row starts
  bool fromSidecar = false;
  // The row's flags sit together, so that they fill one gap between wider fields: a large folder
  // holds a million rows.
  bool qpRow = false;   // a QP rate point; otherwise a bitrate one
  bool failed = false;  // reason says why
  // Taken from the result cache (its fingerprint below), its speeds as stored.
  bool reused = false;

  std::string clip;
  int width = 0, height = 0;
  int frameCount = 0;  // 0 when unknown (table without sidecar)
  // The source as the encode read it (a Y4M header fills in what the case left out): sample
  // format and frame rate; empty and 0 when unknown (a table without sidecar, a row that failed
  // before its input was described). Rows of other formats or rates are other curves.
  std::string pixfmt;
  int fpsNum = 0, fpsDen = 0;
  std::string encoder, preset, optstring;
  int rateValue = 0;  // the target bitrate (kbit/s) or QP; 0 when unknown (a table's bitrate row)
  int rcMode = -1;    // the case's rc_mode; -1 when unknown (a table without sidecar)
  int threads = 0;    // the case's thread setting (the THREAD column)
  int rowNumber = 0;  // 1-based place in its table: the row of NAME.frames.csv
  // The size the row encoded at (the source's divided by scale, docs/hull.md); 1 and 0 x 0 when
  // the source itself was encoded or the source does not say (a table without sidecar).
  double scale = 1;
  int encodedWidth = 0, encodedHeight = 0;

  std::string reason;  // why failed

  // The row's fingerprint, from a sidecar that holds it (else empty): the bitstream's SHA-256 and
  // the row key.
  std::string bitstreamSha256, rowKey;

  double bitrateKbps = 0;
  double psnrY, psnrYuv611, ssimY, ssimDbY;  // NaN where not held
  // The extra metrics' row values at their places in the metric table (metric/metric_table.h),
  // from the sidecar only; NaN where not held or measured.
  ExtraRowValues extra;
  double fps;            // NaN where not held
  double cpuMs;          // NaN where not held
  double framesEncoded;  // NaN where not held

  RowRecord();
};

// How one table was made, as its sidecar records it (results/provenance.h); fields the sidecar
// does not hold (one written before provenance was recorded) are empty or 0.
struct TableProvenance {
  std::string table;  // the sidecar's name within the folder, as its rows name their table
  Provenance provenance;
};

// What a folder gave: its rows in table order (tables sorted by name), the messages about input
// that could not be read, and how many tables were read at all.
struct FolderContents {
  std::vector<RowRecord> rows;
  std::vector<std::string> messages;
  int tablesRead = 0;
  int tablesFound = 0;
  std::vector<TableProvenance> provenance;  // one per table whose sidecar was used, in table order
};

// The header line of the harness's tables.
extern const char kTableHeader[];

// Parses the text of one CSV table (named name in messages) and appends its rows. Returns false,
// with a message, when the text is not one of the harness's tables. A UTF-8 byte order mark
// before the header is skipped; CR LF line breaks read as LF.
bool ParseTable(const std::string& name, const std::string& text, std::vector<RowRecord>& rows,
                std::vector<std::string>& messages);
// As ParseTable, reading the table from path piece by piece: a table of a million rows is never
// held whole in memory, only its rows. A file that cannot be read gives "NAME: cannot be read".
bool ReadTableFile(const std::string& name, const std::string& path, std::vector<RowRecord>& rows,
                   std::vector<std::string>& messages);

// Parses the text of one JSON row sidecar and appends its rows. Returns false, appending nothing
// and a message, when the document cannot be used as a whole (not JSON, another format or
// version; a number beyond the range of a double, such as 1e400, makes it not valid JSON); a row
// that cannot be used is left out with its own message.
bool ParseSidecar(const std::string& name, const std::string& text, std::vector<RowRecord>& rows,
                  std::vector<std::string>& messages);
// As above, also giving the sidecar's provenance (its end time empty in a partial sidecar).
bool ParseSidecar(const std::string& name, const std::string& text, std::vector<RowRecord>& rows,
                  std::vector<std::string>& messages, Provenance* provenance);

// Returns whether a file name within a result folder is one of the harness's tables (NAME.csv,
// but not NAME.frames.csv or the report's own bdrate.csv).
bool IsTableName(const std::string& name);

// Reads every table of folder, each with its sidecar when one is there and usable: a sidecar
// that is not valid, or none of whose rows can be used, gives its message and the table is read
// alone. A folder that cannot be listed gives a message and no rows.
FolderContents ReadResultFolder(const std::string& folder);

}  // namespace results

#endif  // ZRHARNESS_RESULTS_RESULT_READER_H_
