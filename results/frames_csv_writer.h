// The per-frame values of a configuration file's rows (NAME.frames.csv beside the table
// NAME.csv): a header line, then one line per compared frame of each row, rows in table order,
// frames in frame order. The value columns are the frame fields of results/record_schema.h marked
// kInFramesCsv. See docs/results.md for the columns.
#ifndef ZRHARNESS_RESULTS_FRAMES_CSV_WRITER_H_
#define ZRHARNESS_RESULTS_FRAMES_CSV_WRITER_H_

#include <string>

#include "results/result_file_writer.h"

namespace results {

class FramesCsvWriter : public ResultFileWriter {
 public:
  explicit FramesCsvWriter(std::string path,
                           const platform::FileSync& sync = platform::DiskFileSync());

  // Creates the file anew and writes the header; false ("cannot open file PATH! (REASON)",
  // "cannot write file PATH! (REASON)") when it cannot.
  bool Begin() override;
  // Appends one line per frame the row measured; a row without trustworthy quality values (see
  // RowHasQuality in results/row_values.h) adds none, but still takes its row number.
  bool Write(const config::TestCase& rowCase, const RowPlan& row, const RowResult& result) override;
  // Closes the file; false ("cannot write file PATH! (REASON)") when any write failed.
  bool End() override;

 private:
  int rows_ = 0;
};

}  // namespace results

#endif  // ZRHARNESS_RESULTS_FRAMES_CSV_WRITER_H_
