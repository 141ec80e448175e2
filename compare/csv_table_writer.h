// The result table of a configuration file: the header line, then one line per row, each
// starting with its own line break, so the second line is empty and the file ends without a line
// break. Fields that hold a comma, a double quote or a line break are quoted (CsvField).
// The writer writes the file it is given (the batch gives it the table's partial name, see
// compare/result_writers.h) and never touches any other.
#ifndef ZRHARNESS_COMPARE_CSV_TABLE_WRITER_H_
#define ZRHARNESS_COMPARE_CSV_TABLE_WRITER_H_

#include <cstdio>
#include <string>

#include "compare/row.h"

class CsvTableWriter : public RowWriter {
 public:
  explicit CsvTableWriter(std::string path);
  ~CsvTableWriter() override;
  CsvTableWriter(const CsvTableWriter&) = delete;
  CsvTableWriter& operator=(const CsvTableWriter&) = delete;

  // Creates the file anew (close-on-exec) and writes the header; false ("cannot open file!")
  // when the file cannot be created.
  bool Begin() override;
  // Appends the row: the case's fields and measurements, the luma PSNR and SSIM, the QP of a QP
  // row (0 in a bitrate row). A line too long for the line buffer is refused with a message.
  bool Write(const TestCase& rowCase, const RowPlan& row, const RowResult& result) override;
  // Flushes the file, syncs it to the disk and closes it; false ("cannot write file PATH!
  // (REASON)") when any write, the flush, the sync or the close failed.
  bool End() override;

 private:
  std::string path_;
  std::FILE* file_ = nullptr;
  int writeError_ = 0;  // the first errno of a failed write, 0 while all went well
};

#endif  // ZRHARNESS_COMPARE_CSV_TABLE_WRITER_H_
