/*
 * Writes per-frame PSNR and SSIM values as CSV text, one block of lines per row. Begin opens the
 * file and restarts the row count, Write builds a row's lines in memory and writes them in one go,
 * and End closes the file; Write and End fail if no file is open.
 */
#include "compare/frames_csv_writer.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "compare/result_writers.h"
#include "compare/row_values.h"

FramesCsvWriter::FramesCsvWriter(std::string path) : path_(std::move(path)) {}

FramesCsvWriter::~FramesCsvWriter() {
  if (file_ != nullptr) std::fclose(file_);
}

bool FramesCsvWriter::Begin() {
  file_ = OpenResultFile(path_);
  if (file_ == nullptr) return false;
  rows_ = 0;
  std::fputs("row,frame,type,psnr_y,psnr_u,psnr_v,ssim_y,ssim_u,ssim_v\n", file_);
  std::fflush(file_);
  return std::ferror(file_) == 0;
}

bool FramesCsvWriter::Write(const TestCase& /*rowCase*/, const RowPlan& /*row*/,
                            const RowResult& result) {
  if (file_ == nullptr) return false;
  // Counted before the quality check: if row 2 has no values, the file goes from row 1 to row 3.
  ++rows_;
  if (!RowHasQuality(result)) return true;
  const std::vector<FrameQuality>& frames = result.quality.frames;
  const std::vector<std::string> types = FrameTypeLetters(result);
  std::string lines;
  for (size_t index = 0; index < frames.size(); ++index) {
    const FrameQuality& frame = frames[index];
    lines += std::to_string(rows_) + ',' + std::to_string(index) + ',' + types[index];
    for (const double value : frame.psnr) lines += ',' + FrameValueText(value);
    for (const double value : frame.ssim) lines += ',' + FrameValueText(value);
    lines += '\n';
  }
  // Flushed per row: a file read while the batch runs shows every finished row.
  std::fwrite(lines.data(), 1, lines.size(), file_);
  std::fflush(file_);
  // The stream's error flag stays set, so after one failed write the later rows report failure
  // too.
  return std::ferror(file_) == 0;
}

bool FramesCsvWriter::End() {
  if (file_ == nullptr) return false;
  return CloseResultFile(file_, path_);
}
