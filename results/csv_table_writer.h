// The result table of a configuration file: the header line, then one line per row, each
// starting with its own line break, so the second line is empty and the file ends without a line
// break. Fields that hold a comma, a double quote or a line break are quoted (CsvField).
// The writer writes the file it is given (the batch gives it the table's partial name, see
// results/result_writers.h) and never touches any other.
#ifndef ZRHARNESS_RESULTS_CSV_TABLE_WRITER_H_
#define ZRHARNESS_RESULTS_CSV_TABLE_WRITER_H_

#include <string>

#include "results/result_file_writer.h"

namespace results {

class CsvTableWriter : public ResultFileWriter {
 public:
  explicit CsvTableWriter(std::string path,
                          const platform::FileSync& sync = platform::DiskFileSync());

  // Creates the file anew and writes the header, flushed: a result folder that is full shows
  // here, before any row runs. False after "cannot open file!" and the line "cannot create PATH:
  // REASON" when the file cannot be created, or "cannot write file PATH! (REASON)" when the
  // header cannot be written.
  bool Begin() override;
  // Appends the row: the case's fields and measurements, the luma PSNR and SSIM, the QP of a QP
  // row (0 in a bitrate row). A line too long for the line buffer is refused with a message.
  bool Write(const config::TestCase& rowCase, const RowPlan& row, const RowResult& result) override;
  // Syncs the file to the disk and closes it; false ("cannot write file PATH! (REASON)") when
  // any write, the flush, the sync or the close failed.
  bool End() override;

 private:
  void OpenFailed(const std::string& reason) override;
};

}  // namespace results

#endif  // ZRHARNESS_RESULTS_CSV_TABLE_WRITER_H_
