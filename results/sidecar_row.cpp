/*
 * Reads one sidecar row from JSON into a SidecarRow. ParseSidecarRow turns text into a document
 * and ReadSidecarRow runs the field tables over it with a reader that tolerates absent fields,
 * then checks the few required names itself. Encode and quality are read just for a row whose
 * status is ok, so the status has to be read first.
 */
#include "results/sidecar_row.h"

#include <string>
#include <utility>

#include "results/json_fields.h"
#include "results/record_schema.h"

namespace results {

namespace {

// The fields zrreport cannot do without; every other one may be absent.
constexpr const char* kRequiredFields[] = {"case.clip",       "case.width",     "case.height",
                                           "case.frameCount", "case.shortName", "case.preset",
                                           "case.optstring",  "case.rateKind",  "status"};
// Required only when the row is ok.
constexpr const char* kRequiredMeasured[] = {"encode.bitrateKbps", "quality.psnr.y"};

}  // namespace

bool ReadSidecarRow(const Json& row, SidecarRow* out, std::string* problem) {
  if (!row.is_object()) {
    *problem = "the row is not an object";
    return false;
  }
  // Stands in for an absent, null or non-object member. It is static because the lambda returns
  // references to it.
  static const Json kNone = Json::object();
  // The explicit reference return type matters: a copy would have its own address and defeat the
  // comparison with kNone below.
  const auto object = [&row](const char* key) -> const Json& {
    const Json* found = FindKey(row, key);
    return found != nullptr && found->is_object() ? *found : kNone;
  };
  FieldReader in(true);
  SidecarRow read;
  in.Get(object("case"), CaseFields(), kInSidecar, "case.", &read.rowCase);
  in.Get(object("case"), PlanFields(), kInSidecar, "case.", &read.plan);
  in.Member(object("case"), "shortName", "case.", SlotOf(&read.shortName));
  in.Get(row, ResultFields(), kInSidecar, "", &read.result);
  // These names must equal prefix plus field name as passed to the reads above.
  for (const char* name : kRequiredFields) {
    if (in.ok() && !in.Has(name)) in.Fail(name, "is missing");
  }
  if (in.ok() && read.result.ok) {
    const Json& quality = object("quality");
    // Compares addresses, not contents, so an empty object in the row still counts as quality.
    read.hasQuality = &quality != &kNone;
    in.Get(object("encode"), EncodeFields(), kInSidecar, "encode.", &read.result.encode);
    in.Get(quality, QualityFields(), kInSidecar, "quality.", &read.result.quality);
    in.Member(quality, "psnr.global611", "quality.", SlotOf(&read.psnr611));
    in.Member(quality, "ssimDb.y", "quality.", SlotOf(&read.ssimDbY));
    for (const char* name : kRequiredMeasured) {
      if (in.ok() && !in.Has(name)) in.Fail(name, "is missing");
    }
  }
  if (!in.ok()) {
    *problem = in.error();
    return false;
  }
  // Taken after the last read, so it covers the encode and quality names too.
  read.held = in.held();
  *out = std::move(read);
  return true;
}

bool ParseSidecarRow(const std::string& text, SidecarRow* row, std::string* reason) {
  Json document;
  try {
    // This form of parse throws, which lets the reason carry the library's own message.
    document = Json::parse(text);
  } catch (const Json::exception& error) {
    *reason = std::string("not valid JSON: ") + error.what();
    return false;
  }
  return results::ReadSidecarRow(document, row, reason);
}

}  // namespace results
