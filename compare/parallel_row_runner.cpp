#include "compare/parallel_row_runner.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "compare/row_record.h"
#include "platform/files.h"
#include "platform/process.h"
#include "quality/quality_row.h"

namespace {

// Returns the option text's items: blank-separated name=value words, as the encoder library
// splits them.
std::vector<std::string> Items(const std::string& text) {
  std::vector<std::string> items;
  std::string item;
  for (const char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      if (!item.empty()) items.push_back(item);
      item.clear();
    } else {
      item += c;
    }
  }
  if (!item.empty()) items.push_back(item);
  return items;
}

// Reads what is left in file from its start.
std::string ReadWhole(std::FILE* file) {
  std::string text;
  if (file == nullptr || std::fseek(file, 0, SEEK_SET) != 0) return text;
  char buffer[65536];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  return text;
}

// Returns how a row process ended, for the row's reason.
std::string HowItEnded(const platform::ChildExit& exit) {
  if (!exit.started) return "could not be started: " + exit.failure;
  if (exit.signal != 0) return "was killed by signal " + std::to_string(exit.signal);
  return "ended with status " + std::to_string(exit.status);
}

// The row processes of the harness program: each gets a request file, a report file and a
// console file under the temporary folder, with a random name of its own.
class ChildRowProcesses : public RowProcesses {
 public:
  explicit ChildRowProcesses(std::string program)
      : program_(std::move(program)), random_(std::random_device{}()) {}

  ~ChildRowProcesses() override {
    // Only reached with rows still running when the batch stops early: end them, leave nothing.
    for (auto& [id, row] : running_) {
      platform::ChildHandle handle;
      handle.id = id;
      platform::StopChild(handle);
      Discard(row);
    }
  }

  ChildRowProcesses(const ChildRowProcesses&) = delete;
  ChildRowProcesses& operator=(const ChildRowProcesses&) = delete;

  bool Start(size_t index, const RowRequest& request, std::string* failure) override {
    Running row;
    row.index = index;
    if (!Reserve(row, failure)) return false;
    if (!WriteRowRequest(row.requestPath, request, failure)) {
      Discard(row);
      return false;
    }
    platform::ChildOptions options;
    options.standardOutput = row.console;
    const platform::ChildHandle child =
        platform::SpawnChild(program_, {kRowEntry, row.requestPath, row.reportPath}, options);
    if (!child.started()) {
      *failure = "cannot start " + program_ + ": " + child.failure;
      Discard(row);
      return false;
    }
    running_.emplace(child.id, std::move(row));
    return true;
  }

  bool WaitAny(size_t* index, RowOutcome* outcome) override {
    if (running_.empty()) return false;
    int64_t id = -1;
    platform::ChildExit exit;
    while (!platform::WaitAnyChild(platform::kWaitForever, &id, &exit) || !running_.count(id)) {
      // Only rows are started through SpawnChild here; a stray id is not ours to report.
      if (platform::RunningChildCount() == 0) return false;
    }
    Running row = std::move(running_.at(id));
    running_.erase(id);
    *index = row.index;
    RowOutcome result;
    result.console = ReadWhole(row.console);
    result.cpuMs = exit.cpuMs;
    result.wallMs = exit.wallMs;
    if (exit.started && exit.signal == 0 && exit.status == 0) {
      std::string reason;
      result.reported = ReadRowReport(row.reportPath, &result.report, &reason);
      if (!result.reported) result.failure = "left no report (" + reason + ")";
    } else {
      result.failure = HowItEnded(exit);
    }
    Discard(row);
    *outcome = std::move(result);
    return true;
  }

 private:
  struct Running {
    size_t index = 0;
    std::string requestPath, reportPath;
    std::FILE* console = nullptr;
  };

  // Creates the request file under a fresh name and the console file beside it; the console
  // file is unlinked at once (the row process writes to it through its descriptor), and the
  // report file is made by the row process, so a harness ended by a signal leaves nothing here
  // once its rows have read their requests.
  bool Reserve(Running& row, std::string* failure) {
    const std::string folder = platform::TemporaryFolder();
    std::string why;
    for (int attempt = 0; attempt < 100; ++attempt) {
      char name[64];
      std::snprintf(name, sizeof name, "zrharness-row-%016" PRIx64, random_());
      const std::string stem = folder + name;
      std::FILE* request = platform::OpenFile(stem + ".request.json", "wx", &why);
      if (request == nullptr) continue;
      std::fclose(request);
      row.requestPath = stem + ".request.json";
      row.reportPath = stem + ".report.json";
      row.console = platform::OpenFile(stem + ".console.txt", "w+x", &why);
      if (row.console != nullptr) {
        platform::DeleteFile(stem + ".console.txt");
        return true;
      }
      Discard(row);
    }
    *failure = "cannot create a row file in " + folder + ": " + why;
    return false;
  }

  static void Discard(Running& row) {
    if (!row.requestPath.empty()) platform::DeleteFile(row.requestPath);
    if (!row.reportPath.empty()) platform::DeleteFile(row.reportPath);
    if (row.console != nullptr) std::fclose(row.console);
    row = Running{row.index, {}, {}, nullptr};
  }

  std::string program_;
  std::mt19937_64 random_;
  std::map<int64_t, Running> running_;
};

}  // namespace

std::unique_ptr<RowProcesses> MakeChildRowProcesses(const std::string& program) {
  return std::make_unique<ChildRowProcesses>(program);
}

ParallelRowRunner::ParallelRowRunner(const ParallelRowOptions& options,
                                     std::unique_ptr<RowProcesses> processes)
    : options_(options), processes_(std::move(processes)) {
  if (options_.rowsAtOnce < 1) options_.rowsAtOnce = 1;
}

void ParallelRowRunner::Run(const std::vector<TestCase>& cases, const std::vector<RowPlan>& rows,
                            const RowStart& onStart, const RowSink& sink) {
  // Requests of the rows started and not yet reported, and the outcomes waiting for their turn.
  std::map<size_t, RowRequest> requests;
  std::map<size_t, RowOutcome> outcomes;
  size_t next = 0;
  size_t reported = 0;
  int running = 0;
  while (reported < rows.size()) {
    while (running < options_.rowsAtOnce && next < rows.size()) {
      RowRequest& request = requests[next];
      request.rowCase = RowCase(cases[rows[next].caseIndex], rows[next]);
      request.row = rows[next];
      request.rowsAtOnce = options_.rowsAtOnce;
      if (!CaseSetsThreads(request.rowCase.optstring)) {
        request.encoderThreads = options_.encoderThreads;
      }
      std::string failure;
      if (processes_->Start(next, request, &failure)) {
        ++running;
      } else {
        RowOutcome& outcome = outcomes[next];
        outcome.failure = "could not be started: " + failure;
      }
      ++next;
    }

    // Every row whose turn has come and whose outcome is in goes out now, in plan order.
    while (reported < rows.size() && outcomes.count(reported) != 0) {
      RowOutcome outcome = std::move(outcomes.at(reported));
      outcomes.erase(reported);
      TestCase rowCase = std::move(requests.at(reported).rowCase);
      requests.erase(reported);

      onStart(reported);
      std::fwrite(outcome.console.data(), 1, outcome.console.size(), stdout);
      RowResult result;
      if (outcome.reported) {
        result = std::move(outcome.report.result);
        rowCase.measuredFps = outcome.report.measuredFps;
        rowCase.measuredBitrate = outcome.report.measuredBitrate;
      } else {
        // What the row printed may stop mid-line where its process ended.
        if (!outcome.console.empty() && outcome.console.back() != '\n') std::printf("\n");
        std::printf("Error: the row's process %s; the row is failed.\n", outcome.failure.c_str());
        result.reason = "row process " + outcome.failure;
        PrintRowLine(rowCase, result);
      }
      result.processCpuMs = outcome.cpuMs;
      result.processWallMs = outcome.wallMs;
      sink(reported, rowCase, result);
      ++reported;
    }
    if (reported == rows.size()) break;
    if (running == 0) continue;  // the rows left had not been started: start them now

    size_t index = 0;
    RowOutcome outcome;
    if (!processes_->WaitAny(&index, &outcome)) {
      // No row process is left although rows wait for one: report them as lost, not hang.
      for (size_t lost = reported; lost < next; ++lost) {
        if (outcomes.count(lost) == 0) outcomes[lost].failure = "was lost (no process to wait for)";
      }
      running = 0;
      continue;
    }
    --running;
    if (options_.removeDecode) platform::DeleteFile(requests.at(index).rowCase.decodeFile);
    outcomes[index] = std::move(outcome);
  }
}

bool CaseSetsThreads(const std::string& optstring) {
  for (const std::string& item : Items(optstring)) {
    const size_t equals = item.find('=');
    if (equals == std::string::npos) continue;
    const std::string name = item.substr(0, equals);
    if (name == "threads") return true;
    if (name != "x264-params" && name != "x265-params") continue;
    // key=value items separated by ':'.
    size_t at = equals + 1;
    while (at <= item.size()) {
      size_t end = item.find(':', at);
      if (end == std::string::npos) end = item.size();
      const std::string key =
          item.substr(at, item.find('=', at) < end ? item.find('=', at) - at : end - at);
      if (key == "threads" || key == "pools" || key == "frame-threads" || key == "numa-pools") {
        return true;
      }
      at = end + 1;
    }
  }
  return false;
}

int32_t EncoderThreadsFor(int cores, int rowsAtOnce) {
  if (cores < 1 || rowsAtOnce < 1) return 1;
  const int share = cores / rowsAtOnce;
  return share < 1 ? 1 : share;
}

void RowFileNames(TestCase& rowCase, const std::string& configName, size_t rowNumber) {
  const std::string tag = "." + configName + ".row" + std::to_string(rowNumber);
  const std::string& input = rowCase.inputFile;
  // The reader names them INPUT + ".h264" and INPUT + "decode.yuv"; the tag goes after INPUT.
  if (rowCase.outputFile.compare(0, input.size(), input) == 0) {
    rowCase.outputFile = input + tag + rowCase.outputFile.substr(input.size());
  } else {
    rowCase.outputFile += tag;
  }
  if (rowCase.decodeFile.compare(0, input.size(), input) == 0) {
    rowCase.decodeFile = input + tag + "." + rowCase.decodeFile.substr(input.size());
  } else {
    rowCase.decodeFile += tag;
  }
}

int RunRowProcess(int argc, char** argv) {
  // Unbuffered: should the encoder crash, everything printed before stays in the row's text.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  if (argc != 4) {
    std::printf("Error: %s takes a request file and a report file.\n", kRowEntry);
    return 2;
  }
  RowRequest request;
  std::string reason;
  if (!ReadRowRequest(argv[2], &request, &reason)) {
    std::printf("Error: row process: %s\n", reason.c_str());
    return 2;
  }
  // The batch only needs it until the row has it; gone now, it is left nowhere should the
  // harness be stopped.
  platform::DeleteFile(argv[2]);
  TestCase rowCase = request.rowCase;
  SetQualityRowsAtOnce(request.rowsAtOnce);
  RowReport report;
  report.result = RunRow(rowCase, request.row, request.encoderThreads);
  report.measuredFps = rowCase.measuredFps;
  report.measuredBitrate = rowCase.measuredBitrate;
  if (!WriteRowReport(argv[3], report, &reason)) {
    std::printf("Error: row process: %s\n", reason.c_str());
    return 3;
  }
  return 0;
}
