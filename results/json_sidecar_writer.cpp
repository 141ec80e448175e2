#include "results/json_sidecar_writer.h"

#include <cmath>
#include <string>
#include <utility>

#include "encoder/encoder_catalog.h"
#include "platform/host.h"
#include "results/json_fields.h"
#include "results/record_schema.h"
#include "results/row_values.h"
#include "results/sidecar_row.h"

namespace results {

namespace {

// SSIM in dB: -10 log10(1 - SSIM); identical pictures (SSIM 1) give infinity.
double SsimDb(double ssim) { return -10.0 * std::log10(1.0 - ssim); }

Json CaseObject(const config::TestCase& rowCase, const RowPlan& row) {
  Json object = Json::object();
  PutFields(object, results::CaseFields(), kInSidecar, rowCase);
  PutFields(object, results::PlanFields(), kInSidecar, row);
  // Derived for readers that do not know the encoder catalogue; never read back into a case.
  const encoder::EncoderEntry* entry = encoder::FindEncoderEntry(rowCase.encoderId);
  object["encoder"] = results::TextJson(entry != nullptr ? entry->displayName : "");
  object["shortName"] = results::TextJson(encoder::EncoderShortName(rowCase.encoderId));
  return object;
}

Json QualityObject(const quality::QualityResult& quality) {
  Json object = Json::object();
  PutFields(object, results::QualityFields(), kInSidecar, quality);
  // Derived: the 6:1:1 weighting and SSIM in dB, which readers would otherwise each compute.
  const double* psnr = quality.psnr;
  object["psnr"]["global611"] = NumberJson((6.0 * psnr[0] + psnr[1] + psnr[2]) / 8.0);
  object["ssimDb"] = Json{{"y", NumberJson(SsimDb(quality.ssim[0]))},
                          {"u", NumberJson(SsimDb(quality.ssim[1]))},
                          {"v", NumberJson(SsimDb(quality.ssim[2]))},
                          {"global", NumberJson(SsimDb(quality.globalSsim))}};
  return object;
}

}  // namespace

std::string SidecarRowJson(int number, const config::TestCase& rowCase, const RowPlan& row,
                           const RowResult& result) {
  Json object = Json::object();
  object["row"] = number;
  object["case"] = CaseObject(rowCase, row);
  PutFields(object, results::ResultFields(), kInSidecar, result);
  Json encode = Json::object();
  PutFields(encode, results::EncodeFields(), kInSidecar, result.encode);
  // Derived: a bitrate row that missed its target by more than a factor of two.
  encode["offTarget"] =
      result.encode.finished &&
      RateOffTarget(row.kind == RateKind::kBitrate, row.value, result.encode.bitrateKbps);
  object["encode"] = std::move(encode);
  // A row whose values are not its own shows none (results/row_values.h).
  object["quality"] = RowHasQuality(result) ? QualityObject(result.quality) : Json(nullptr);
  return results::DumpJson(object);
}

JsonSidecarWriter::JsonSidecarWriter(std::string path, std::string configName,
                                     Provenance provenance, const platform::FileSync& sync)
    : ResultFileWriter(std::move(path), sync),
      configName_(std::move(configName)),
      provenance_(std::move(provenance)) {}

bool JsonSidecarWriter::Begin() {
  rows_ = 0;
  headWritten_ = false;
  pending_.clear();
  // The head waits for the decoder's version line, asked beside the first rows; the file is made
  // now, so a folder where it cannot be shows before any row runs.
  StartAskingDecoderVersion();
  return Start("");
}

bool JsonSidecarWriter::PutHead() {
  headWritten_ = true;
  CompleteProvenance(&provenance_);
  Json provenance = Json::object();
  PutFields(provenance, results::ProvenanceFields(), kInSidecar, provenance_);
  // The head is the document without its rows: everything up to the opening bracket of "rows".
  std::string head = results::DumpJson(Json{{"format", "zrharness-rows"},
                                            {"version", 1},
                                            {"config", results::TextJson(configName_)},
                                            {"provenance", std::move(provenance)},
                                            {"rows", Json::array()}});
  head.resize(head.size() - 2);  // drops "]}"
  const bool written = Put(head + pending_);
  pending_.clear();
  return written;
}

bool JsonSidecarWriter::Write(const config::TestCase& rowCase, const RowPlan& row,
                              const RowResult& result) {
  ++rows_;
  const std::string text =
      (rows_ == 1 ? "\n" : ",\n") + SidecarRowJson(rows_, rowCase, row, result);
  if (!headWritten_ && !DecoderVersionAnswered()) {
    // Kept until the head can be written: a row is never held up by the decoder's answer.
    pending_ += text;
    return true;
  }
  if (!headWritten_ && !PutHead()) return false;
  return Put(text);
}

bool JsonSidecarWriter::End() {
  if (!headWritten_) PutHead();
  // Written last, so a sidecar with an end time is a finished one.
  Put("\n],\"endTime\":" + results::DumpJson(results::TextJson(platform::CurrentUtcTime())) +
      "}\n");
  return Finish();
}

}  // namespace results
