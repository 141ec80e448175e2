#include "compare/compare_batch.h"

#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "compare/batch_progress.h"
#include "compare/parallel_row_runner.h"
#include "compare/result_writers.h"
#include "config/config_reader.h"
#include "encode/encode_row.h"
#include "platform/console.h"
#include "platform/directory.h"
#include "platform/files.h"
#include "quality/quality_row.h"

namespace {

constexpr char kConfigFolder[] = "configure";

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

// One configuration file of a batch whose rows run at once: read and planned first, reported
// (table begun, read problems printed, rows written) when its turn comes.
struct FileRun {
  std::string name, configPath, resultPath;
  std::vector<TestCase> cases;
  std::unique_ptr<ConfigReader> reader;  // null: not read, as its table folder is missing
  bool loaded = false;
  std::vector<RowPlan> rows;
  size_t firstRow = 0;  // index of its first row in the plan of all files
  std::vector<std::unique_ptr<RowWriter>> writers;
  bool tableOpen = false;
  std::unique_ptr<BatchProgress> progress;
};

// Starts the file's result files and says what its reading found, as the serial run does before
// the file's first row.
void BeginFile(FileRun& file) {
  std::printf("remove result.txt\n");
  file.writers = MakeResultWriters(file.configPath, file.resultPath);
  file.tableOpen = file.writers.front()->Begin();
  if (!file.tableOpen) return;
  for (size_t index = file.writers.size() - 1; index > 0; --index) {
    if (!file.writers[index]->Begin()) {
      file.writers.erase(file.writers.begin() + static_cast<ptrdiff_t>(index));
    }
  }
  ReportReadProblems(file.configPath, file.loaded, *file.reader);
  file.progress = std::make_unique<BatchProgress>(stderr, platform::StandardErrorIsTerminal(),
                                                  file.name, static_cast<int>(file.rows.size()));
}

void EndFile(FileRun& file) {
  if (!file.tableOpen) return;
  for (const std::unique_ptr<RowWriter>& writer : file.writers) writer->End();
}

}  // namespace

CompareBatch::CompareBatch() : runner_(std::make_unique<SerialRowRunner>()) {}

CompareBatch::CompareBatch(std::unique_ptr<RowRunner> runner) : runner_(std::move(runner)) {}

CompareBatch::CompareBatch(std::unique_ptr<RowRunner> runner, bool rowsAtOnce)
    : runner_(std::move(runner)), rowsAtOnce_(rowsAtOnce) {}

CompareBatch::~CompareBatch() = default;

int CompareBatch::Run() {
  if (rowsAtOnce_) {
    RunAllFilesAtOnce();
    return 1;
  }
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

void CompareBatch::RunAllFilesAtOnce() {
  ScanConfigFolder();
  std::vector<FileRun> files(configFiles.size());
  std::vector<TestCase> rowCases;  // one per row of every file, with the row's own file names
  std::vector<RowPlan> plan;       // rows of every file; caseIndex indexes rowCases
  std::vector<size_t> fileOfRow;
  for (size_t f = 0; f < files.size(); ++f) {
    FileRun& file = files[f];
    file.name = configFiles[f];
    file.resultPath = std::string("..") + platform::kPathSeparator + "result" +
                      platform::kPathSeparator + file.name + ".csv";
    file.configPath = kConfigFolder + std::string(1, platform::kPathSeparator) + file.name;
    file.firstRow = plan.size();
    // A file whose table cannot be created is not read; a missing result folder is the one
    // case known before the file's turn, so its rows are not run early only to be thrown away.
    const std::string folder =
        file.resultPath.substr(0, file.resultPath.rfind(platform::kPathSeparator));
    if (platform::GetFileKind(folder) != platform::FileKind::kDirectory) continue;
    file.reader = std::make_unique<ConfigReader>();
    file.loaded = file.reader->Load(file.cases, file.configPath);
    file.rows = PlanRows(file.cases);
    for (size_t k = 0; k < file.rows.size(); ++k) {
      TestCase rowCase = file.cases[file.rows[k].caseIndex];
      RowFileNames(rowCase, file.name, k + 1);
      RowPlan row = file.rows[k];
      row.caseIndex = rowCases.size();
      rowCases.push_back(std::move(rowCase));
      plan.push_back(row);
      fileOfRow.push_back(f);
    }
  }

  // Files are begun and ended in order as the rows' turns come, so what each prints stays
  // where the serial run prints it; files without rows between two rows come out there too.
  size_t begun = 0;
  const auto reachFile = [&](size_t last) {
    while (begun <= last && begun < files.size()) {
      if (begun > 0) EndFile(files[begun - 1]);
      BeginFile(files[begun]);
      ++begun;
    }
  };
  runner_->Run(
      rowCases, plan,
      [&](size_t index) {
        FileRun& file = files[fileOfRow[index]];
        reachFile(fileOfRow[index]);
        if (!file.tableOpen) return;
        const RowPlan& row = file.rows[index - file.firstRow];
        file.progress->StartRow(static_cast<int>(index - file.firstRow) + 1,
                                static_cast<int>(row.caseIndex) + 1,
                                static_cast<int>(file.cases.size()),
                                row.kind == RateKind::kBitrate ? "bitrate" : "QP", row.value);
      },
      [&](size_t index, const TestCase& rowCase, const RowResult& result) {
        FileRun& file = files[fileOfRow[index]];
        if (!file.tableOpen) return;
        testCase = rowCase;
        for (const std::unique_ptr<RowWriter>& writer : file.writers) {
          writer->Write(rowCase, file.rows[index - file.firstRow], result);
        }
      });
  if (!files.empty()) {
    reachFile(files.size() - 1);
    EndFile(files.back());
  }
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

int CompareBatch::RunConfigFile() { return RunConfigFile(configPath, resultPath); }

int CompareBatch::RunConfigFile(const std::string& configFile, const std::string& resultFile) {
  try {
    return RunConfigFileRows(configFile, resultFile);
  } catch (const std::bad_alloc&) {
    // Rows guard themselves; this is the reader's list, the plan or a writer. The writers were
    // destroyed on the way out, which closed their files.
    std::printf("%s: not enough memory to run the file: its results end at the last row written\n",
                configFile.c_str());
    return -1;
  }
}

int CompareBatch::RunConfigFileRows(const std::string& configFile, const std::string& resultFile) {
  std::printf("remove result.txt\n");
  std::vector<std::unique_ptr<RowWriter>> writers = MakeResultWriters(configFile, resultFile);
  if (!writers.front()->Begin()) return -1;
  // A further result file that cannot be started has said so; the table is still written.
  for (size_t index = writers.size() - 1; index > 0; --index) {
    if (!writers[index]->Begin()) writers.erase(writers.begin() + static_cast<ptrdiff_t>(index));
  }

  std::vector<TestCase> cases;
  ConfigReader reader;
  const bool loaded = reader.Load(cases, configFile);
  ReportReadProblems(configFile, loaded, reader);

  const std::vector<RowPlan> rows = PlanRows(cases);
  const size_t slash = configFile.rfind(platform::kPathSeparator);
  BatchProgress progress(stderr, platform::StandardErrorIsTerminal(),
                         slash == std::string::npos ? configFile : configFile.substr(slash + 1),
                         static_cast<int>(rows.size()));
  const int caseCount = static_cast<int>(cases.size());
  runner_->Run(
      cases, rows,
      [&](size_t index) {
        const RowPlan& row = rows[index];
        progress.StartRow(static_cast<int>(index) + 1, static_cast<int>(row.caseIndex) + 1,
                          caseCount, row.kind == RateKind::kBitrate ? "bitrate" : "QP", row.value);
      },
      [&](size_t index, const TestCase& rowCase, const RowResult& result) {
        testCase = rowCase;
        for (const std::unique_ptr<RowWriter>& writer : writers) {
          writer->Write(rowCase, rows[index], result);
        }
      });

  for (const std::unique_ptr<RowWriter>& writer : writers) writer->End();
  return 0;
}

void CompareBatch::Encode(const std::string& inputPath, const std::string& outputPath) {
  StoreMeasurements(RunEncodeToFile(testCase, inputPath, outputPath), testCase);
}

void CompareBatch::EncodeToStream(const std::string& inputPath, tools::ZrOutStream& out) {
  StoreMeasurements(RunEncode(testCase, inputPath, out), testCase);
}

void CompareBatch::MeasureQuality(std::string& psnrText, std::string& ssimText) {
  const QualityResult result = MeasureRowQuality(testCase);
  psnrText = QualityText(result.psnr[0]);
  ssimText = QualityText(result.ssim[0]);
}
