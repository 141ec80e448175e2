#include "compare/compare_batch.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "compare/batch_progress.h"
#include "compare/csv_field.h"
#include "config/config_reader.h"
#include "encode/format_text.h"
#include "encoder/encoder_catalog.h"
#include "platform/console.h"
#include "platform/directory.h"
#include "platform/files.h"

namespace {

constexpr char kConfigFolder[] = "configure";
constexpr char kHeaderFormat[] = "%s, %s, %s, %s, %s, %s, %s, %s, %s, %s,%s,%s\n";
// Each row starts with its own line break, so the file ends without one.
constexpr char kRowFormat[] = "\n%s, %d, %d, %d, %f, %s, %s, %d, %f, %s,%s,%s";

using LineBuffer = char[kFormatTextSize];

// Writes the formatted line, or says why it cannot: a line cut short would corrupt the table.
void WriteLine(std::FILE* csv, const LineBuffer& line, int length) {
  if (length < 0) {
    std::printf("result line not written: longer than %d characters\n", kFormatTextSize - 1);
    return;
  }
  std::fwrite(line, 1, static_cast<size_t>(length), csv);
  // Rows take seconds each; a table read while the batch runs shows every finished row.
  std::fflush(csv);
}

// Runs one rate point of parsed on batch.testCase and appends its row: value is the bitrate of a
// bitrate row (QPISlice column 0) or the QP of a QP row (shown in the QPISlice column).
void RunRow(CompareBatch& batch, const TestCase& parsed, bool bitrateRow, int32_t value,
            std::FILE* csv, LineBuffer& line) {
  TestCase& testCase = batch.testCase;
  // Nothing of the previous row may leak into this one.
  testCase.Reset();
  testCase = parsed;
  if (bitrateRow) {
    testCase.bitrate = value;
  } else {
    testCase.curQP = value;
  }
  const std::string codec = EncoderShortName(testCase.encoderId);

  batch.Encode(testCase.inputFile, testCase.outputFile);
  std::string psnrText;
  std::string ssimText;
  batch.MeasureQuality(psnrText, ssimText);
  std::printf("psnr %f, ssim %f, fps %f, bitrate %f\n", std::atof(psnrText.c_str()),
              std::atof(ssimText.c_str()), testCase.measuredFps, testCase.measuredBitrate);

  const int length =
      FormatText(line, kRowFormat, CsvField(testCase.inputFile).c_str(), testCase.width,
                 testCase.height, testCase.threads, testCase.measuredFps,
                 CsvField(psnrText).c_str(), CsvField(ssimText).c_str(), bitrateRow ? 0 : value,
                 testCase.measuredBitrate, CsvField(codec).c_str(),
                 CsvField(testCase.preset).c_str(), CsvField(testCase.optstring).c_str());
  WriteLine(csv, line, length);
}

// Returns why a file that the reader found nothing wrong with gave no case at all.
const char* NoCaseReason(const std::string& configPath) {
  if (!platform::PathExists(configPath)) return "file not found";
  std::FILE* file = std::fopen(configPath.c_str(), "rb");
  if (file == nullptr) return "cannot read the file";
  std::fclose(file);
  return "no test element in the file";
}

// Says on standard output why the file gave fewer cases than it has test elements.
void ReportReadProblems(const std::string& configPath, bool loaded, const ConfigReader& reader) {
  for (const std::string& problem : reader.Problems()) {
    std::printf("%s: %s\n", configPath.c_str(), problem.c_str());
  }
  if (!loaded && reader.Problems().empty()) {
    std::printf("%s: %s\n", configPath.c_str(), NoCaseReason(configPath));
  }
}

}  // namespace

int CompareBatch::Run() {
  ScanConfigFolder();
  for (const std::string& name : configFiles) {
    resultPath = std::string("..") + platform::kPathSeparator + "result" +
                 platform::kPathSeparator + name + ".csv";
    configPath = kConfigFolder + std::string(1, platform::kPathSeparator) + name;
    // A file whose table cannot be opened has said so; the next one still runs.
    RunConfigFile();
  }
  return 1;
}

void CompareBatch::ScanConfigFolder() {
  std::vector<std::string> names;
  if (!platform::ListFolder(kConfigFolder, names)) {
    std::printf("configure folder not found!!!\n");
    return;
  }
  for (const std::string& name : names) {
    if (name == "." || name == "..") continue;
    // A substring, not a suffix: old.xml.bak runs too, a.XML does not.
    if (name.find(".xml") != std::string::npos) configFiles.push_back(name);
  }
}

int CompareBatch::RunConfigFile() {
  std::printf("remove result.txt\n");
  platform::DeleteFile(resultPath);
  std::FILE* csv = std::fopen(resultPath.c_str(), "w");
  if (csv == nullptr) {
    std::printf("cannot open file!\n");
    return -1;
  }

  std::vector<TestCase> cases;
  ConfigReader reader;
  const bool loaded = reader.Load(cases, configPath);
  ReportReadProblems(configPath, loaded, reader);

  LineBuffer line;
  WriteLine(csv, line,
            FormatText(line, kHeaderFormat, "FILE", "WIDTH", "HEIGHT", "THREAD", "FPS", "PSNR",
                       "SSIM", "QPISlice", "BITRATE", "CODEC", "PRESET", "OPTSTRING"));

  int rowCount = 0;
  for (const TestCase& parsed : cases) {
    rowCount += static_cast<int>(parsed.bitrateList.size() + parsed.qpList.size());
  }
  const size_t slash = configPath.rfind(platform::kPathSeparator);
  BatchProgress progress(stderr, platform::StandardErrorIsTerminal(),
                         slash == std::string::npos ? configPath : configPath.substr(slash + 1),
                         rowCount);

  int row = 0;
  const int caseCount = static_cast<int>(cases.size());
  for (int index = 0; index < caseCount; ++index) {
    const TestCase& parsed = cases[static_cast<size_t>(index)];
    for (const int32_t bitrate : parsed.bitrateList) {
      progress.StartRow(++row, index + 1, caseCount, "bitrate", bitrate);
      RunRow(*this, parsed, true, bitrate, csv, line);
    }
    for (const int32_t qp : parsed.qpList) {
      progress.StartRow(++row, index + 1, caseCount, "QP", qp);
      RunRow(*this, parsed, false, qp, csv, line);
    }
  }

  // A full disk must not pass for a finished table.
  const bool writeFailed = std::ferror(csv) != 0;
  if (std::fclose(csv) != 0 || writeFailed) {
    std::printf("cannot write file %s!\n", resultPath.c_str());
  }
  return 0;
}
