#include "probe/probe.h"

#include <cstdio>
#include <string>

#include "platform/clock.h"

namespace probe {

namespace {

// Zero-filled once (static storage); only the ten probe fields are ever written.
EncoderConfig defaultConfig;

}  // namespace

const EncoderConfig& ProbeDefaultConfig() { return defaultConfig; }

int32_t ProbeEncoder(uint32_t* mask, encoder::EncoderId id) {
  const encoder::EncoderEntry* entry = encoder::FindEncoderEntry(id);
  if (entry == nullptr || !encoder::EncoderIsProbed(id)) return kProbeNotProbed;

  encoder::StoreProbeSettings(defaultConfig);

  IVideoEncoder* encoder = nullptr;
  const int32_t created = ZrCreateVideoEncoder(id, &encoder);
  if (created != kZrOk || encoder == nullptr) {
    std::printf(" -- [%s] not support. ret = %d\n", entry->displayName, created);
    // A success code without an object must not read as supported.
    if (created == kZrOk) return kProbeNoObject;
    return created;
  }

  encoder->configure(&defaultConfig);
  if (encoder->open()) {
    encoder->close();
    ZrReleaseVideoEncoder(encoder);
    if (mask != nullptr) *mask |= entry->capability;
    std::printf(" -- [%s] support.\n", entry->displayName);
    return 0;
  }

  // The text belongs to the object, so keep a copy before releasing it.
  const char* reason = encoder->lastError();
  const std::string message = reason != nullptr ? reason : "";
  encoder->close();
  ZrReleaseVideoEncoder(encoder);
  std::printf(" -- [%s] not support parameters. err msg: %s\n", entry->displayName,
              message.c_str());
  return kProbeRefusedConfig;
}

uint32_t ProbeAllEncoders() {
  uint32_t mask = 0;
  for (int row = 0; row < encoder::kEncoderTableSize; ++row) {
    ProbeEncoder(&mask, encoder::encoderCatalog[row].id);
    platform::SleepMilliseconds(1);
  }
  std::printf("ret = 0x%08X\n\n", mask);
  for (int row = 0; row < encoder::kEncoderTableSize; ++row) {
    const encoder::EncoderEntry& entry = encoder::encoderCatalog[row];
    if ((mask & entry.capability) != 0) {
      std::printf("%s support\n", entry.displayName);
    } else {
      std::printf("%s not support\n", entry.displayName);
    }
  }
  return mask;
}

}  // namespace probe
