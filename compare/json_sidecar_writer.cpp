#include "compare/json_sidecar_writer.h"

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "compare/result_writers.h"
#include "compare/row_values.h"
#include "encoder/encoder_catalog.h"

namespace {

// Keys stay in the order written here, the order a reader looks for them; the library's plain
// type would sort them.
using Json = nlohmann::ordered_json;

// JSON has no infinity or not-a-number (the library would write null): they become the strings
// "inf", "-inf" and "nan", so a reader can tell them from a missing value.
Json Number(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  return value;
}

// SSIM in dB: -10 log10(1 - SSIM); identical pictures (SSIM 1) give infinity.
double SsimDb(double ssim) { return -10.0 * std::log10(1.0 - ssim); }

Json CaseObject(const TestCase& rowCase, const RowPlan& row) {
  const EncoderEntry* entry = FindEncoderEntry(rowCase.encoderId);
  const bool bitrateRow = row.kind == RateKind::kBitrate;
  return Json{{"clip", rowCase.inputFile},
              {"width", rowCase.width},
              {"height", rowCase.height},
              {"frameCount", rowCase.frameCount},
              {"fps", rowCase.fps},
              {"encoderId", rowCase.encoderId},
              {"encoder", entry != nullptr ? entry->displayName : ""},
              {"shortName", EncoderShortName(rowCase.encoderId)},
              {"preset", std::string(rowCase.preset)},
              {"optstring", std::string(rowCase.optstring)},
              {"rcMode", rowCase.rcMode},
              {"rateKind", bitrateRow ? "bitrate" : "qp"},
              {"rateValue", row.value}};
}

Json EncodeObject(const EncodeResult& encode) {
  return Json{{"picturesAccepted", encode.picturesAccepted},
              {"picturesRefused", encode.picturesRefused},
              {"packetsEncoded", encode.packetsEncoded},
              {"packetsEmpty", encode.packetsEmpty},
              {"pictureI", encode.pictureI},
              {"pictureIntra", encode.pictureIntra},
              {"pictureP", encode.pictureP},
              {"pictureB", encode.pictureB},
              {"bytes", encode.bytes},
              {"bitrateKbps", Number(encode.bitrateKbps)},
              {"wallMs", Number(encode.wallMs)},
              {"cpuMs", Number(encode.cpuMs)},
              {"fps", Number(encode.fps)},
              {"cpuFps", Number(encode.cpuFps)}};
}

Json QualityObject(const QualityResult& quality) {
  const double* psnr = quality.psnr;
  const double* ssim = quality.ssim;
  return Json{{"framesDecoded", quality.framesDecoded},
              {"frames", quality.framesCompared},
              {"psnr",
               {{"y", Number(psnr[0])},
                {"u", Number(psnr[1])},
                {"v", Number(psnr[2])},
                {"global", Number(quality.globalPsnr)},
                {"global611", Number((6.0 * psnr[0] + psnr[1] + psnr[2]) / 8.0)}}},
              {"psnrPooled",
               {{"y", Number(quality.pooledPsnr[0])},
                {"u", Number(quality.pooledPsnr[1])},
                {"v", Number(quality.pooledPsnr[2])}}},
              {"ssim",
               {{"y", Number(ssim[0])},
                {"u", Number(ssim[1])},
                {"v", Number(ssim[2])},
                {"global", Number(quality.globalSsim)}}},
              {"ssimDb",
               {{"y", Number(SsimDb(ssim[0]))},
                {"u", Number(SsimDb(ssim[1]))},
                {"v", Number(SsimDb(ssim[2]))},
                {"global", Number(SsimDb(quality.globalSsim))}}}};
}

// Text fields come from the configuration file and may hold bytes that are not UTF-8; such
// bytes are written as U+FFFD rather than refused, so the row is never lost.
std::string Text(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

JsonSidecarWriter::JsonSidecarWriter(std::string path, std::string configName)
    : path_(std::move(path)), configName_(std::move(configName)) {}

JsonSidecarWriter::~JsonSidecarWriter() {
  if (file_ != nullptr) std::fclose(file_);
}

bool JsonSidecarWriter::Begin() {
  file_ = OpenResultFile(path_);
  if (file_ == nullptr) return false;
  rows_ = 0;
  // The head is the document without its rows: everything up to the opening bracket of "rows".
  std::string head = Text(Json{{"format", "zrharness-rows"},
                               {"version", 1},
                               {"config", configName_},
                               {"rows", Json::array()}});
  head.resize(head.size() - 2);  // drops "]}"
  std::fputs(head.c_str(), file_);
  std::fflush(file_);
  return std::ferror(file_) == 0;
}

bool JsonSidecarWriter::Write(const TestCase& rowCase, const RowPlan& row,
                              const RowResult& result) {
  if (file_ == nullptr) return false;
  ++rows_;
  Json object;
  object["row"] = rows_;
  object["case"] = CaseObject(rowCase, row);
  object["status"] = result.ok ? "ok" : "failed";
  object["reason"] = result.ok ? std::string() : result.reason;
  object["encode"] = EncodeObject(result.encode);
  object["quality"] = RowHasQuality(result) ? QualityObject(result.quality) : Json(nullptr);
  const std::string text = Text(object);
  std::fputs(rows_ == 1 ? "\n" : ",\n", file_);
  std::fputs(text.c_str(), file_);
  std::fflush(file_);
  return std::ferror(file_) == 0;
}

bool JsonSidecarWriter::End() {
  if (file_ == nullptr) return false;
  std::fputs("\n]}\n", file_);
  return CloseResultFile(file_, path_);
}
