#include "compare/csv_table_writer.h"

#include <cstdio>
#include <string>
#include <utility>

#include "compare/csv_field.h"
#include "encode/format_text.h"
#include "encoder/encoder_catalog.h"
#include "platform/files.h"

namespace {

constexpr char kHeaderFormat[] = "%s, %s, %s, %s, %s, %s, %s, %s, %s, %s,%s,%s\n";
// Each row starts with its own line break, so the file ends without one.
constexpr char kRowFormat[] = "\n%s, %d, %d, %d, %f, %s, %s, %d, %f, %s,%s,%s";

using LineBuffer = char[kFormatTextSize];

// Writes the formatted line, or says why it cannot: a line cut short would corrupt the table.
bool WriteLine(std::FILE* csv, const LineBuffer& line, int length) {
  if (length < 0) {
    std::printf("result line not written: longer than %d characters\n", kFormatTextSize - 1);
    return false;
  }
  std::fwrite(line, 1, static_cast<size_t>(length), csv);
  // Rows take seconds each; a table read while the batch runs shows every finished row.
  std::fflush(csv);
  return true;
}

}  // namespace

CsvTableWriter::CsvTableWriter(std::string path) : path_(std::move(path)) {}

CsvTableWriter::~CsvTableWriter() {
  if (file_ != nullptr) std::fclose(file_);
}

bool CsvTableWriter::Begin() {
  platform::DeleteFile(path_);
  file_ = std::fopen(path_.c_str(), "w");
  if (file_ == nullptr) {
    std::printf("cannot open file!\n");
    return false;
  }
  LineBuffer line;
  return WriteLine(
      file_, line,
      FormatText(line, kHeaderFormat, "FILE", "WIDTH", "HEIGHT", "THREAD", "FPS", "PSNR", "SSIM",
                 "QPISlice", "BITRATE", "CODEC", "PRESET", "OPTSTRING"));
}

bool CsvTableWriter::Write(const TestCase& rowCase, const RowPlan& row, const RowResult& result) {
  const bool bitrateRow = row.kind == RateKind::kBitrate;
  LineBuffer line;
  const int length = FormatText(
      line, kRowFormat, CsvField(rowCase.inputFile).c_str(), rowCase.width, rowCase.height,
      rowCase.threads, rowCase.measuredFps, CsvField(QualityText(result.quality.psnr[0])).c_str(),
      CsvField(QualityText(result.quality.ssim[0])).c_str(), bitrateRow ? 0 : row.value,
      rowCase.measuredBitrate, CsvField(EncoderShortName(rowCase.encoderId)).c_str(),
      CsvField(rowCase.preset).c_str(), CsvField(rowCase.optstring).c_str());
  return WriteLine(file_, line, length);
}

bool CsvTableWriter::End() {
  // A full disk must not pass for a finished table.
  const bool writeFailed = std::ferror(file_) != 0;
  const bool closeFailed = std::fclose(file_) != 0;
  file_ = nullptr;
  if (closeFailed || writeFailed) {
    std::printf("cannot write file %s!\n", path_.c_str());
    return false;
  }
  return true;
}
