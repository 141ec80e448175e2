#include "compare/row.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "compare/parallel_row_runner.h"
#include "config/file_options.h"
#include "config/scales.h"
#include "encoder/encoder_catalog.h"
#include "platform/environment.h"
#include "results/vmaf_model_file.h"

namespace compare {

const char kRowOutOfMemory[] = "not enough memory to run the row";

namespace {

constexpr char kRowTimeLimitVariable[] = "ZR_ROW_TIME_LIMIT_MS";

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

std::string ScaleText(double scale) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", scale);
  return text;
}

double FramePixels(const config::TestCase& rowCase) {
  const double width = rowCase.width > 0 ? rowCase.width : 1;
  const double height = rowCase.height > 0 ? rowCase.height : 1;
  return width * height;
}

}  // namespace

uint32_t RowTimeLimitMs(int32_t width, int32_t height) {
  std::string text;
  if (platform::ReadEnvironmentVariable(kRowTimeLimitVariable, &text)) {
    bool digits = !text.empty() && text.size() <= 10;
    for (const char c : text) digits = digits && c >= '0' && c <= '9';
    const unsigned long long value = digits ? std::strtoull(text.c_str(), nullptr, 10) : 0;
    if (value != 0 && value <= UINT32_MAX) return static_cast<uint32_t>(value);
    std::printf(
        "%s=\"%s\" is not a number of milliseconds from 1 to %u; the default limit applies\n",
        kRowTimeLimitVariable, text.c_str(), static_cast<unsigned>(UINT32_MAX));
  }
  const uint64_t pixels =
      static_cast<uint64_t>(width > 0 ? width : 0) * static_cast<uint64_t>(height > 0 ? height : 0);
  const uint64_t limit = kRowBaseTimeMs + pixels / kRowPixelsPerMs;
  return limit > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(limit);
}

std::vector<results::RowPlan> PlanRows(const std::vector<config::TestCase>& cases) {
  std::vector<results::RowPlan> rows;
  for (size_t index = 0; index < cases.size(); ++index) {
    const config::TestCase& parsed = cases[index];
    std::vector<double> scales;
    // The reader refused a case whose scales it could not read; a case made otherwise runs at
    // its own size.
    if (!config::ParseScales(parsed.scales, &scales).empty()) scales = {1};
    for (const double scale : scales) {
      results::RowPlan plan{index, results::RateKind::kBitrate, 0};
      plan.scale = scale;
      // Without the source's size there is none to divide: the row says so when it runs.
      if (scale != 1 && parsed.width > 0 && parsed.height > 0) {
        plan.encodedWidth = config::ScaledDimension(parsed.width, scale);
        plan.encodedHeight = config::ScaledDimension(parsed.height, scale);
      }
      for (const int32_t bitrate : parsed.bitrateList) {
        plan.value = bitrate;
        rows.push_back(plan);
      }
      plan.kind = results::RateKind::kQp;
      for (const int32_t qp : parsed.qpList) {
        plan.value = qp;
        rows.push_back(plan);
      }
    }
  }
  return rows;
}

config::TestCase RowCase(const config::TestCase& parsed, const results::RowPlan& row) {
  config::TestCase rowCase;
  rowCase = parsed;
  // A row carries its own rate point only: a case of a million rate points gives small rows.
  rowCase.bitrateList.clear();
  rowCase.bitrateList.shrink_to_fit();
  rowCase.qpList.clear();
  rowCase.qpList.shrink_to_fit();
  if (row.kind == results::RateKind::kBitrate) {
    rowCase.bitrate = row.value;
  } else {
    rowCase.curQP = row.value;
  }
  rowCase.scale = row.scale;
  rowCase.encodedWidth = row.encodedWidth;
  rowCase.encodedHeight = row.encodedHeight;
  return rowCase;
}

std::string RatePointProblem(const config::TestCase& rowCase, const results::RowPlan& row) {
  if (row.kind == results::RateKind::kBitrate) {
    if (row.value > 0) return "";
    return "bitrate " + std::to_string(row.value) +
           " is no target bitrate (a bitrate row needs at least 1 kbit/s)";
  }
  int32_t lowest = 0, highest = 0;
  if (!encoder::EncoderQpRange(rowCase.encoderId, &lowest, &highest)) return "";
  if (row.value >= lowest && row.value <= highest) return "";
  const encoder::EncoderEntry* entry = encoder::FindEncoderEntry(rowCase.encoderId);
  return "QP " + std::to_string(row.value) + " is outside the range " + std::to_string(lowest) +
         ".." + std::to_string(highest) + " that " + entry->displayName + " codes as given";
}

std::string RowRefusal(const config::TestCase& rowCase, const results::RowPlan& row) {
  const std::string ratePoint = RatePointProblem(rowCase, row);
  if (!ratePoint.empty()) return "rate point: " + ratePoint;
  const std::string options = config::FileOptionProblem(rowCase.optstring);
  if (!options.empty()) {
    return "options: " + options + "; refused (" + config::kAllowFileOptionsVariable +
           "=1 lets it run)";
  }
  return "";
}

void JudgeRow(results::RowResult& result) {
  result.ok = false;
  if (!result.encode.ok) {
    result.reason = "encode: " + result.encode.reason;
  } else if (!result.quality.ok) {
    result.reason = "quality: " + result.quality.reason;
  } else if (result.quality.framesDecoded != result.encode.packetsEncoded) {
    result.reason = "quality: the decoder gave " + std::to_string(result.quality.framesDecoded) +
                    " frames for " + std::to_string(result.encode.packetsEncoded) +
                    " encoded pictures";
  } else {
    result.ok = true;
    result.reason.clear();
  }
  if (!result.ok) {
    // Values measured on frames that are not this row's picture are no result of it.
    quality::QualityResult& quality = result.quality;
    for (int plane = 0; plane < 3; ++plane) {
      quality.psnr[plane] = quality.ssim[plane] = quality.pooledPsnr[plane] = 0;
    }
    quality.globalPsnr = quality.globalSsim = 0;
    quality.frames.clear();
  }
}

std::string RowFailureLine(const config::TestCase& rowCase, const results::RowPlan& row,
                           const results::RowResult& result) {
  std::string scale;
  if (row.scale != 1) scale = "scale " + ScaleText(row.scale) + " ";
  return "Row failed: " + rowCase.inputFile + " " + scale +
         (row.kind == results::RateKind::kBitrate ? "bitrate " : "QP ") +
         std::to_string(row.value) + ": " + result.reason + "\n";
}

std::string RowLineText(const config::TestCase& rowCase, const results::RowResult& result) {
  // Through the table's texts, so the line shows exactly the values the table holds.
  char line[2048];  // four %f of the largest doubles fit
  std::snprintf(line, sizeof line, "psnr %f, ssim %f, fps %f, bitrate %f",
                std::atof(quality::QualityText(result.quality.psnr[0]).c_str()),
                std::atof(quality::QualityText(result.quality.ssim[0]).c_str()),
                rowCase.measuredFps, rowCase.measuredBitrate);
  std::string text = line;
  if (rowCase.scale != 1) {
    text += ", scale " + ScaleText(rowCase.scale) + " (" + std::to_string(rowCase.encodedWidth) +
            "x" + std::to_string(rowCase.encodedHeight) + ")";
  }
  return text + "\n";
}

void PrintRowLine(const config::TestCase& rowCase, const results::RowResult& result) {
  const std::string line = RowLineText(rowCase, result);
  std::fwrite(line.data(), 1, line.size(), stdout);
}

namespace {

// Encodes the row into its bitstream. A scaled row encodes the down-scaled clip the batch made
// beside the source (compare/scaled_clips.h) at its encoded size; its decode is scaled back up to
// the source's size and measured against the source (MeasureRowQuality).
// An unscaled row's encode describes the source clip into described, for its measurement; a
// scaled row's encode reads another clip, and leaves described empty (format nullptr).
encode::EncodeResult EncodeRow(const config::TestCase& rowCase, const results::RowPlan& row,
                               const RowOptions& options, encode::Clip& described) {
  if (row.scale == 1) {
    return encode::RunEncodeToFile(rowCase, rowCase.inputFile, rowCase.outputFile, rowCase.threads,
                                   options.watcher, &described);
  }
  config::TestCase encodeCase = rowCase;
  encodeCase.width = row.encodedWidth;
  encodeCase.height = row.encodedHeight;
  encodeCase.inputFile =
      config::ScaledClipPath(rowCase.inputFile, row.encodedWidth, row.encodedHeight);
  std::printf("scale %s: encoding %dx%d from %s, decoded back to %dx%d\n",
              ScaleText(row.scale).c_str(), row.encodedWidth, row.encodedHeight,
              encodeCase.inputFile.c_str(), rowCase.width, rowCase.height);
  return encode::RunEncodeToFile(encodeCase, encodeCase.inputFile, rowCase.outputFile,
                                 rowCase.threads, options.watcher);
}

}  // namespace

results::RowResult RunRow(config::TestCase& rowCase, const results::RowPlan& row,
                          const RowOptions& options) {
  results::RowResult result;
  const std::string refusal = RowRefusal(rowCase, row);
  // The encode report ends with "." and no line break; the decoder's command line with one.
  bool lineOpen = false;
  // The case's extra metrics and the models they score with; a case whose metric texts are
  // wrong is told so by the measurement, as before.
  quality::ExtraMetrics extra;
  const bool metricsRead = refusal.empty() && quality::ExtraMetricsOfCase(rowCase, &extra).empty();
  const std::string models = metricsRead ? results::LoadCaseModels(rowCase, extra.vmafModels) : "";
  if (!refusal.empty()) {
    // Refused before anything is opened or created: no file of an earlier row is touched.
    result.reason = refusal;
  } else if (row.scale != 1 && (row.encodedWidth <= 0 || row.encodedHeight <= 0)) {
    result.reason = "scale: scale " + ScaleText(row.scale) +
                    " needs the clip's size (the case's width and height) to divide";
  } else if (!models.empty()) {
    // A metric's model that cannot be read fails the row before it is encoded: nothing is
    // measured without it.
    result.reason = "the case's metrics cannot be measured: " + models;
  } else {
    // The source is described once, by the encode, and measured through that description.
    encode::Clip source;
    result.encode = EncodeRow(rowCase, row, options, source);
    encode::StoreMeasurements(result.encode, rowCase);
    // A bitstream that is not this row's whole encode is not decoded at all.
    if (result.encode.ok) {
      const encode::Clip* described = source.format != nullptr ? &source : nullptr;
      result.quality = metricsRead
                           ? quality::MeasureRowQuality(rowCase, result.encode.packetsEncoded,
                                                        extra, options.rowsAtOnce, described)
                           : quality::MeasureRowQuality(rowCase, result.encode.packetsEncoded,
                                                        options.rowsAtOnce, described);
    }
    lineOpen = result.encode.finished && !result.encode.ok;
    JudgeRow(result);
  }
  if (!result.ok) {
    if (lineOpen) std::printf("\n");
    std::fputs(RowFailureLine(rowCase, row, result).c_str(), stdout);
    quality::PrintDecoderLog(result.quality);
  }
  PrintRowLine(rowCase, result);
  return result;
}

results::RowResult RunRowGuarded(const config::TestCase& parsed, const results::RowPlan& row,
                                 config::TestCase& rowCase, const RowOptions& options) {
  try {
    rowCase = RowCase(parsed, row);
    return RunRow(rowCase, row, options);
  } catch (const std::bad_alloc&) {
    // What failed is released by now; printf needs nothing from the heap.
    std::printf("Error: %s at %s %d of %s\n", kRowOutOfMemory,
                row.kind == results::RateKind::kBitrate ? "bitrate" : "QP", row.value,
                parsed.inputFile.c_str());
  }
  // The writers still get the row, shown as failed; the case is copied again for them, now that
  // the memory of the failed step is back, or left empty if even that cannot be had.
  results::RowResult result;
  try {
    rowCase = RowCase(parsed, row);
    result.reason = kRowOutOfMemory;
  } catch (const std::bad_alloc&) {
    rowCase.Reset();
  }
  return result;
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

double ExpectedRowCost(const config::TestCase& rowCase) {
  const double frames = rowCase.frameCount > 0 ? rowCase.frameCount : 1;
  return FramePixels(rowCase) * frames * encoder::EncoderCostFactor(rowCase.encoderId);
}

uint64_t ExpectedRowMemory(const config::TestCase& rowCase) {
  // Frames in flight, in frame sizes: lookahead, frame threads and references at the encoder's
  // default settings (its catalogue row).
  const double frames = encoder::EncoderFramesInFlight(rowCase.encoderId);
  constexpr double kProcessBytes = 96.0 * 1024 * 1024;  // the harness, the libraries, the decoder
  return static_cast<uint64_t>(FramePixels(rowCase) * 1.5 * frames + kProcessBytes);
}

SerialRowRunner::SerialRowRunner() = default;

SerialRowRunner::SerialRowRunner(std::unique_ptr<RowProcesses> processes)
    : processes_(std::move(processes)) {}

SerialRowRunner::~SerialRowRunner() = default;

void SerialRowRunner::Run(RowSource& source, const RowStart& onStart, const RowSink& sink) {
  RowTicket ticket;
  while (source.Next(&ticket)) {
    onStart(ticket);
    if (processes_ == nullptr || ticket.cost == 0) {
      config::TestCase rowCase;
      const results::RowResult result = RunRowGuarded(ticket.rowCase, ticket.row, rowCase);
      sink(ticket, rowCase, result);
      continue;
    }
    results::RowRequest request;
    request.rowCase = ticket.rowCase;
    request.row = ticket.row;
    request.encoderThreads = ticket.rowCase.threads;
    request.rowsAtOnce = 1;
    RowOutcome outcome;
    size_t index = 0;
    std::string failure;
    if (!processes_->Start(ticket.id, request, &failure)) {
      outcome.failure = "could not be started: " + failure;
    } else if (!processes_->WaitAny(&index, &outcome)) {
      outcome = RowOutcome();
      outcome.failure = "was lost (no process to wait for)";
    }
    // The row's case as the row process ran it: its file names are the case's own.
    config::TestCase rowCase = ticket.rowCase;
    const results::RowResult result = TakeRowOutcome(outcome, rowCase);
    sink(ticket, rowCase, result);
  }
}

}  // namespace compare
