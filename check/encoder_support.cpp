#include "check/encoder_support.h"

#include <cstdio>
#include <cstring>

#include "encode/encode_row.h"
#include "encoder/encoder_catalog.h"
#include "encoder/video_encoder.h"

namespace check {

namespace {

// The support probe's fixed configuration (docs/probe.md): whatever opens with it is reported
// as supported there, so the check asks the same question.
EncoderConfig ProbeConfiguration() {
  EncoderConfig config;
  std::memset(&config, 0, sizeof config);
  encoder::StoreProbeSettings(config);
  return config;
}

const char* CreateCodeMeaning(int32_t code) {
  switch (code) {
    case kZrErrorUnknownId:
      return "an id it does not know";
    case kZrErrorNotAvailable:
      return "not in this FFmpeg build";
    case kZrErrorOutOfMemory:
      return "out of memory";
    case kZrErrorNullArgument:
      return "a null argument";
    case kZrOk:
      return "success, but no encoder object";
    default:
      return "a code of its own";
  }
}

// Creates the encoder of id, configures it with config and opens it; false, with why, when any
// of it fails.
bool Opens(encoder::EncoderId id, const EncoderConfig& config, std::string* reason) {
  IVideoEncoder* encoder = nullptr;
  const int32_t created = ZrCreateVideoEncoder(id, &encoder);
  if (created != kZrOk || encoder == nullptr) {
    char text[128];
    std::snprintf(text, sizeof text, "the encoder library cannot create it (code 0x%X: %s)",
                  static_cast<unsigned>(created), CreateCodeMeaning(created));
    *reason = text;
    return false;
  }
  encoder->configure(&config);
  const bool opened = encoder->open();
  if (!opened) {
    const char* error = encoder->lastError();
    *reason = error != nullptr && *error != '\0' ? error : "it did not open (no reason given)";
  }
  encoder->close();
  ZrReleaseVideoEncoder(encoder);
  return opened;
}

}  // namespace

bool EncoderRunsHere(encoder::EncoderId id, std::string* reason) {
  if (encoder::FindEncoderEntry(id) == nullptr) {
    *reason = "it is not in the encoder table";
    return false;
  }
  return Opens(id, ProbeConfiguration(), reason);
}

bool EncoderOpensWithCase(const config::TestCase& testCase, std::string* reason) {
  if (encoder::FindEncoderEntry(testCase.encoderId) == nullptr) {
    *reason = "it is not in the encoder table";
    return false;
  }
  config::TestCase row = testCase;
  row.width = kCaseOpenWidth;
  row.height = kCaseOpenHeight;
  // A rate the case leaves to its clip (or gets wrong, which the check says elsewhere) is
  // no reason for the encoder to refuse.
  if (row.fps <= 0 && row.fpsDen == 0) row.fps = 25;
  // The first row of the case, as the batch plans it: QP rows at constant QP, bitrate rows
  // otherwise.
  if (row.rcMode == 0 && !row.qpList.empty()) {
    // A QP outside the encoder's range is a finding of its own; here it must not hide or stand
    // in for what the options do.
    int32_t lowest = 0, highest = 0;
    row.curQP = row.qpList.front();
    if (encoder::EncoderQpRange(row.encoderId, &lowest, &highest)) {
      row.curQP = row.curQP < lowest ? lowest : (row.curQP > highest ? highest : row.curQP);
    }
  } else if (!row.bitrateList.empty() && row.bitrateList.front() > 0) {
    row.bitrate = row.bitrateList.front();
  }
  return Opens(row.encoderId, encode::BuildEncoderConfig(row, 0), reason);
}

}  // namespace check
