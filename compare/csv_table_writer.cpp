#include "compare/csv_table_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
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
// A failed write (full disk) is kept in writeError and reported once, by End.
bool WriteLine(std::FILE* csv, const LineBuffer& line, int length, int& writeError) {
  if (length < 0) {
    std::printf("result line not written: longer than %d characters\n", kFormatTextSize - 1);
    return false;
  }
  errno = 0;
  const size_t written = std::fwrite(line, 1, static_cast<size_t>(length), csv);
  // Rows take seconds each; a table read while the batch runs shows every finished row.
  const bool flushed = std::fflush(csv) == 0;
  if (written != static_cast<size_t>(length) || !flushed) {
    if (writeError == 0) writeError = errno != 0 ? errno : EIO;
    return false;
  }
  return true;
}

}  // namespace

CsvTableWriter::CsvTableWriter(std::string path) : path_(std::move(path)) {}

CsvTableWriter::~CsvTableWriter() {
  if (file_ != nullptr) std::fclose(file_);
}

bool CsvTableWriter::Begin() {
  file_ = platform::OpenFile(path_, "w");
  if (file_ == nullptr) {
    std::printf("cannot open file!\n");
    return false;
  }
  LineBuffer line;
  return WriteLine(
      file_, line,
      FormatText(line, kHeaderFormat, "FILE", "WIDTH", "HEIGHT", "THREAD", "FPS", "PSNR", "SSIM",
                 "QPISlice", "BITRATE", "CODEC", "PRESET", "OPTSTRING"),
      writeError_);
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
  return WriteLine(file_, line, length, writeError_);
}

bool CsvTableWriter::End() {
  // A full disk must not pass for a finished table: the data must be on the disk before the
  // batch moves the file over the previous table.
  std::string reason = writeError_ != 0 ? std::strerror(writeError_) : "";
  std::string syncReason;
  if (!platform::SyncFile(file_, &syncReason) && reason.empty()) reason = syncReason;
  errno = 0;
  const bool closeFailed = std::fclose(file_) != 0;
  if (closeFailed && reason.empty()) reason = std::strerror(errno != 0 ? errno : EIO);
  file_ = nullptr;
  if (!reason.empty()) {
    std::printf("cannot write file %s! (%s)\n", path_.c_str(), reason.c_str());
    return false;
  }
  return true;
}
