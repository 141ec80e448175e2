/*
 * Replaces the batch's encode and measuring steps with ones that replay scripted results and log
 * what they were given. The length of calls() serves as the row counter: Encode takes it before
 * adding its entry, MeasureQuality takes it less one, so MeasureQuality must follow the Encode of
 * its own row. The state is static, so tests sharing a process need Reset between them.
 */
#include "compare/fake_row_steps.h"

#include <cstdio>
#include <cstring>

#include "compare/compare_batch.h"

namespace fake_rows {

std::vector<RowResult>& script() {
  static std::vector<RowResult> rows;
  return rows;
}

std::vector<Call>& calls() {
  static std::vector<Call> log;
  return log;
}

int& measureCalls() {
  static int count = 0;
  return count;
}

void Reset() {
  script().clear();
  calls().clear();
  measureCalls() = 0;
}

namespace {

RowResult ResultOfRow(size_t row) {
  if (script().empty()) return RowResult();
  // With two entries, rows 0 and 1 get their own and row 5 gets entry 1.
  return script()[row < script().size() ? row : script().size() - 1];
}

}  // namespace

}  // namespace fake_rows

void CompareBatch::Encode(const std::string& inputPath, const std::string& outputPath) {
  const size_t row = fake_rows::calls().size();
  // Logged before the lines below change testCase.
  fake_rows::calls().push_back({inputPath, outputPath, testCase});
  const fake_rows::RowResult result = fake_rows::ResultOfRow(row);
  std::printf("fake encode %s\n", inputPath.c_str());
  testCase.measuredFps = result.measuredFps;
  testCase.measuredBitrate = result.measuredBitrate;
  if (result.scribble) {
    testCase.bitrate = 777;
    testCase.curQP = 77;
    testCase.threads = 7;
    std::strcpy(testCase.preset, "scribbled");
    testCase.qpList.push_back(1);
  }
}

void CompareBatch::EncodeToStream(const std::string&, tools::ZrOutStream&) {}

void CompareBatch::MeasureQuality(std::string& psnrText, std::string& ssimText) {
  const size_t row = fake_rows::calls().empty() ? 0 : fake_rows::calls().size() - 1;
  ++fake_rows::measureCalls();
  const fake_rows::RowResult result = fake_rows::ResultOfRow(row);
  psnrText = result.psnrText;
  ssimText = result.ssimText;
}
