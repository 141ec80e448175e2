// The crops of a configuration file's rows (NAME.crops beside the table NAME.csv), which zrreport
// shows where two configurations differ: the line "zrharness-crops 1", then for each row either
// one line per crop it kept,
//   ROW FRAME X Y WIDTH HEIGHT SSE SOURCE_PNG_BASE64 DECODE_PNG_BASE64
// or, for a measured row that kept none, "ROW - REASON". A row without trustworthy quality adds
// no line but still takes its row number. See docs/report.md for what is kept and its size.
#ifndef ZRHARNESS_RESULTS_CROPS_WRITER_H_
#define ZRHARNESS_RESULTS_CROPS_WRITER_H_

#include <string>

#include "results/result_file_writer.h"

namespace results {

class CropsWriter : public ResultFileWriter {
 public:
  explicit CropsWriter(std::string path, const platform::FileSync& sync = platform::DiskFileSync());

  // Creates the file anew and writes its first line; false ("cannot open file PATH! (REASON)",
  // "cannot write file PATH! (REASON)") when it cannot.
  bool Begin() override;
  // Appends the row's crops, flushed.
  bool Write(const config::TestCase& rowCase, const RowPlan& row, const RowResult& result) override;
  // Closes the file; false ("cannot write file PATH! (REASON)") when any write failed.
  bool End() override;

 private:
  int rows_ = 0;
};

// Returns bytes in base64 (RFC 4648, with padding).
std::string Base64(const std::string& bytes);

}  // namespace results

#endif  // ZRHARNESS_RESULTS_CROPS_WRITER_H_
