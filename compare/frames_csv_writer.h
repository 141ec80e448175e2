// The per-frame values of a configuration file's rows (NAME.frames.csv beside the table
// NAME.csv): a header line, then one line per compared frame of each row, rows in table order,
// frames in frame order. See docs/results.md for the columns.
#ifndef ZRHARNESS_COMPARE_FRAMES_CSV_WRITER_H_
#define ZRHARNESS_COMPARE_FRAMES_CSV_WRITER_H_

#include <cstdio>
#include <string>

#include "compare/row.h"

class FramesCsvWriter : public RowWriter {
 public:
  explicit FramesCsvWriter(std::string path);
  ~FramesCsvWriter() override;
  FramesCsvWriter(const FramesCsvWriter&) = delete;
  FramesCsvWriter& operator=(const FramesCsvWriter&) = delete;

  // Deletes any old file, creates it and writes the header; false ("cannot open file PATH!")
  // when it cannot be created.
  bool Begin() override;
  // Appends one line per frame the row measured; a row without trustworthy quality values (see
  // RowHasQuality in compare/row_values.h) adds none, but still takes its row number.
  bool Write(const TestCase& rowCase, const RowPlan& row, const RowResult& result) override;
  // Closes the file; false ("cannot write file PATH!") when any write failed.
  bool End() override;

 private:
  std::string path_;
  std::FILE* file_ = nullptr;
  int rows_ = 0;
};

#endif  // ZRHARNESS_COMPARE_FRAMES_CSV_WRITER_H_
