#include "report/report_cli.h"

#include <memory>
#include <thread>

#include "metric/metric_table.h"
#include "platform/directory.h"
#include "platform/files.h"
#include "platform/output_file.h"
#include "report/baseline.h"
#include "report/hull.h"
#include "report/report_frames.h"
#include "report/report_html.h"
#include "report/report_model.h"
#include "report/report_text.h"
#include "results/result_reader.h"

namespace report {

std::string Usage() {
  return "usage: zrreport RESULT_FOLDER [-anchor LABEL] [-metric " + metric::AxisNameChoice() +
         "] [-method pchip|cubic] [-saturation none|aom] [-o report.html]\n"
         "       zrreport -hull RESULT_FOLDER [-ladder Q1,Q2,...] [the options above; -o "
         "hull.html]\n";
}

namespace {

bool IsHelp(const std::string& arg) { return arg == "-h" || arg == "--help" || arg == "-help"; }

bool TakesValue(const std::string& arg) {
  return arg == "-anchor" || arg == "-metric" || arg == "-method" || arg == "-o" ||
         arg == "-ladder" || arg == "-saturation";
}

// Reads one option that takes a value; false with error set when the value is not known.
bool ParseValue(const std::string& option, const std::string& value, ReportOptions& options,
                std::string& error) {
  if (option == "-anchor") {
    options.anchor = value;
  } else if (option == "-metric") {
    const int axis = metric::FindAxis(value);
    if (axis < 0) {
      error = "unknown metric \"" + value + "\" (" + metric::AxisNameList() + ")";
      return false;
    }
    options.metric = axis;
  } else if (option == "-ladder") {
    options.ladder = value;
  } else if (option == "-method") {
    if (value == "pchip") {
      options.method = BdMethod::kPchip;
    } else if (value == "cubic") {
      options.method = BdMethod::kCubic;
    } else {
      error = "unknown method \"" + value + "\" (pchip or cubic)";
      return false;
    }
  } else if (option == "-saturation") {
    if (value != "none" && value != "aom") {
      error = "unknown saturation handling \"" + value + "\" (none or aom)";
      return false;
    }
    options.dropSaturated = value == "aom";
  } else {
    options.htmlPath = value;
    if (value.empty()) {
      error = "option -o needs a file name";
      return false;
    }
  }
  return true;
}

// Reads the command line. After "--" every argument is the result folder, even one that
// begins with '-'.
bool ParseOptions(const std::vector<std::string>& args, ReportOptions& options,
                  std::string& error) {
  bool haveFolder = false, optionsEnd = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool isOption = !optionsEnd && !arg.empty() && arg[0] == '-';
    if (isOption && arg == "--") {
      optionsEnd = true;
    } else if (isOption && arg == "-hull") {
      options.hull = true;
    } else if (isOption && TakesValue(arg)) {
      if (i + 1 >= args.size()) {
        error = "option " + arg + " needs a value";
        return false;
      }
      if (!ParseValue(arg, args[++i], options, error)) return false;
    } else if (isOption) {
      error = "unknown option \"" + arg + "\"";
      return false;
    } else if (haveFolder) {
      error = "more than one result folder (\"" + options.folder + "\" and \"" + arg + "\")";
      return false;
    } else {
      options.folder = arg;
      haveFolder = true;
    }
  }
  if (!haveFolder || options.folder.empty()) {
    error = "no result folder given";
    return false;
  }
  if (!options.ladder.empty() && !options.hull) {
    error = "option -ladder needs -hull";
    return false;
  }
  return true;
}

// Returns whether the command line asks for the usage: -h or --help anywhere before "--".
bool AsksForHelp(const std::vector<std::string>& args) {
  for (size_t i = 0; i < args.size() && args[i] != "--"; ++i) {
    if (IsHelp(args[i])) return true;
    // The value of an option is never a request for help ("-anchor -h" names an anchor).
    if (TakesValue(args[i])) ++i;
  }
  return false;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of(platform::kPathSeparator);
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.find_last_of(platform::kPathSeparator);
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The files of a result folder that the harness writes and zrreport reads (tables, sidecars,
// per-frame files) or the harness keeps while it runs (unfinished files, locks).
bool IsResultFileName(const std::string& name) {
  for (const char* end : {".csv", ".json", ".crops", ".partial", ".lock"}) {
    if (EndsWith(name, end) && name != "bdrate.csv") return true;
  }
  return false;
}

}  // namespace

std::string RefusedOutput(const std::string& path, const std::string& folder) {
  const platform::FileKind kind = platform::GetFileKind(path);
  if (kind == platform::FileKind::kDirectory) {
    return "cannot write " + path + ": it is a folder; give a file name (e.g. " + path +
           (EndsWith(path, "/") ? "" : "/") + "report.html)";
  }
  if (kind != platform::FileKind::kMissing && kind != platform::FileKind::kRegular) {
    return "cannot write " + path + ": it is not a regular file (" + platform::FileKindName(kind) +
           "); give a file name for the page";
  }
  const std::string resultFolder = folder + platform::kPathSeparator;
  const std::string where = FolderOf(path).empty() ? "." : FolderOf(path);
  const std::string inResults = "cannot write " + path + ": it is a result file of " + folder +
                                ", which zrreport reads; write the page elsewhere or name it "
                                "*.html";
  if (platform::IsSameFileObject(where, folder) && IsResultFileName(NameOf(path))) {
    return inResults;
  }
  std::vector<std::string> names;
  if (kind == platform::FileKind::kRegular && platform::ListFolder(folder, names)) {
    for (const std::string& name : names) {
      if (IsResultFileName(name) && platform::IsSameFileObject(path, resultFolder + name)) {
        return inResults;
      }
    }
  }
  return "";
}

namespace {

// Fills in the page's default place and checks both outputs before anything is read. Returns
// "" when they may be written, else the message.
std::string CheckOutputs(ReportOptions& options, std::string& csvPath) {
  if (options.htmlPath.empty()) {
    options.htmlPath = options.folder;
    if (options.htmlPath.back() != platform::kPathSeparator) {
      options.htmlPath += platform::kPathSeparator;
    }
    options.htmlPath += "report.html";
  }
  csvPath = FolderOf(options.htmlPath) + "bdrate.csv";
  if (NameOf(options.htmlPath) == "bdrate.csv") {
    return "cannot write the page to " + options.htmlPath +
           ": bdrate.csv is written beside the page; give the page another name";
  }
  std::string refused = RefusedOutput(options.htmlPath, options.folder);
  if (refused.empty()) refused = RefusedOutput(csvPath, options.folder);
  return refused;
}

bool WriteOutput(const std::string& path, const std::string& text, std::ostream& err) {
  std::string reason;
  if (platform::ReplaceFileContents(path, text, &reason)) return true;
  err << "zrreport: cannot write " << path << " (" << reason << ")\n";
  return false;
}

// Streams the page into its file as it is made.
bool WritePage(const std::string& path, const Report& analysis,
               const std::vector<const Report*>& metrics, std::ostream& err) {
  platform::FileReplacement file;
  std::string reason;
  bool ok = file.Open(path, &reason);
  WriteHtmlReport(analysis, metrics, [&](const std::string& piece) {
    ok = ok && file.Append(piece.data(), piece.size(), &reason);
  });
  ok = ok && file.Commit(&reason);
  if (!ok) err << "zrreport: cannot write " << path << " (" << reason << ")\n";
  return ok;
}

}  // namespace

int RunReport(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (!args.empty() && args.front() == "-baseline") {
    return RunBaseline(std::vector<std::string>(args.begin() + 1, args.end()), out, err);
  }
  if (AsksForHelp(args)) {
    out << Usage();
    return 0;
  }
  ReportOptions options;
  std::string error;
  if (!ParseOptions(args, options, error)) {
    err << "zrreport: " << error << "\n" << Usage();
    return 2;
  }
  if (options.hull) return RunHull(options, out, err);
  std::string csvPath;
  error = CheckOutputs(options, csvPath);
  if (!error.empty()) {
    err << "zrreport: " << error << "\n";
    return 2;
  }

  // The page reads the rows behind the points of the clips it shows only.
  options.rowsForPoints = kMaxPointsShown;
  Report analysis;
  bool built = false;
  // One analysis per other metric the rows hold, for the page's summary and metric sections and
  // bdrate.csv's columns; their messages are the main analysis's own, so only its are printed.
  std::vector<std::unique_ptr<Report>> others;
  {
    // The rows as read are let go once the analyses hold what they need of them.
    const results::FolderContents contents = results::ReadResultFolder(options.folder);
    // The main analysis beside the others, and the others one after another, each kept with
    // the curves its section shows alone: memory holds the rows, the main analysis and one other
    // being built at a time, however many metrics the rows hold. What each holds does not depend
    // on which finishes first.
    std::thread main([&]() {
      built = BuildReport(contents, options, analysis, &error, ProvenanceOf(contents));
    });
    for (const int metric : AllMetrics()) {
      if (metric == options.metric || !RowsHoldMetric(contents, metric)) continue;
      auto other = std::make_unique<Report>();
      ReportOptions otherOptions = options;
      otherOptions.metric = metric;
      std::string ignored;
      if (!BuildReport(contents, otherOptions, *other, &ignored) || !HoldsMetric(*other)) continue;
      // A section shows at most the clips of the whole budget, and the budget is split between
      // the sections only after every analysis is made: keep the curves ClipsShown reads for it,
      // up to the clip that ends the budget.
      KeepCurvesOfFirstClips(*other, ClipsShown(*other) + 1);
      others.push_back(std::move(other));
    }
    main.join();
    if (!built) others.clear();
  }
  // In the order of AllMetrics, the chosen metric among them.
  std::vector<const Report*> metrics;
  for (const int metric : AllMetrics()) {
    if (metric == options.metric) {
      metrics.push_back(&analysis);
      continue;
    }
    for (const auto& other : others) {
      if (other->options.metric == metric) metrics.push_back(other.get());
    }
  }
  if (built) AttachFrames(analysis, options.folder);
  // The reader's messages, the rows the analysis found damaged, then the per-frame files'.
  for (const std::string& message : analysis.messages) err << "zrreport: " << message << "\n";
  if (!built) {
    err << "zrreport: " << error << "\n";
    // An anchor that names nothing is a wrong command line; an empty folder is nothing to say.
    return analysis.configs.empty() ? 1 : 2;
  }

  out << TextTable(analysis);
  const bool wroteCsv = WriteOutput(csvPath, BdRateCsv(analysis, metrics), err);
  const bool wrotePage = WritePage(options.htmlPath, analysis, metrics, err);
  if (!wroteCsv || !wrotePage) return 1;
  out << "\nwrote " << options.htmlPath << " and " << csvPath << "\n";
  return 0;
}

}  // namespace report
