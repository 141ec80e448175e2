#include "probe/encoder_list.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "encoder/video_encoder.h"
#include "probe/probe.h"

namespace probe {

namespace {

// Probes one encoder without printing: "yes", or "no" with the library's reason.
std::string Support(encoder::EncoderId id) {
  // An encoder -all never probes (102) says so instead of a guess.
  if (!encoder::EncoderIsProbed(id)) return "no (never probed)";
  IVideoEncoder* encoder = nullptr;
  const int32_t created = ZrCreateVideoEncoder(id, &encoder);
  if (created != kZrOk || encoder == nullptr) {
    char text[64];
    std::snprintf(text, sizeof text, "no (not created, code 0x%X)", static_cast<unsigned>(created));
    return text;
  }
  EncoderConfig config;
  std::memset(&config, 0, sizeof config);
  encoder::StoreProbeSettings(config);
  encoder->configure(&config);
  std::string support = "yes";
  if (!encoder->open()) {
    const char* reason = encoder->lastError();
    support = std::string("no (") + (reason != nullptr ? reason : "") + ")";
  }
  encoder->close();
  ZrReleaseVideoEncoder(encoder);
  return support;
}

}  // namespace

std::string DescriptionValue(const std::string& description, const std::string& name) {
  const std::string key = name + ": ";
  size_t line = 0;
  while (line < description.size()) {
    size_t end = description.find('\n', line);
    if (end == std::string::npos) end = description.size();
    if (description.compare(line, key.size(), key) == 0) {
      return description.substr(line + key.size(), end - line - key.size());
    }
    line = end + 1;
  }
  return "";
}

int32_t ListEncoders() {
  const char* text = ZrDescribeEncoderLibrary();
  const std::string description = text != nullptr ? text : "";
  std::printf("%-4s  %-29s  %-22s  %-12s  %s\n", "ID", "SHORT NAME", "NAME", "ENCODER", "VERSION");
  for (const encoder::EncoderEntry& entry : encoder::encoderCatalog) {
    const std::string id = std::to_string(entry.id);
    std::string encoder = DescriptionValue(description, "encoder " + id);
    if (encoder.empty()) encoder = "-";
    std::string version = DescriptionValue(description, "encoder " + id + " version");
    if (version.empty()) version = "-";
    std::printf("%-4d  %-29s  %-22s  %-12s  %s\n", entry.id,
                encoder::EncoderShortName(entry.id).c_str(), entry.displayName, encoder.c_str(),
                version.c_str());
    std::printf("      supported here: %s\n", Support(entry.id).c_str());
  }
  return 0;
}

}  // namespace probe
