// The support probe: creates, configures with a fixed default configuration, opens, closes and
// releases each encoder of the encoder table, to find which ones run on this machine.
#ifndef ZRHARNESS_PROBE_PROBE_H_
#define ZRHARNESS_PROBE_PROBE_H_

#include <cstdint>

#include "encoder/encoder_catalog.h"
#include "encoder/video_encoder.h"

namespace probe {

// The encoder was created but refused the default configuration in open.
constexpr int32_t kProbeRefusedConfig = 0x100002;
// The id has no row in the encoder table, or it is 102, which is never probed.
constexpr int32_t kProbeNotProbed = 0x100004;
// The library returned success from ZrCreateVideoEncoder but gave no object.
constexpr int32_t kProbeNoObject = 0x100008;

// Probes one encoder. Returns 0 when it opened with the default configuration (and then adds its
// capability bit to *mask, if mask is given), kProbeRefusedConfig, kProbeNotProbed,
// kProbeNoObject, or the library's own non-zero create code unchanged.
int32_t ProbeEncoder(uint32_t* mask, encoder::EncoderId id);

// Probes every row of the encoder table in order, prints the mask and the support listing, and
// returns the mask.
uint32_t ProbeAllEncoders();

// Returns the default configuration shared by every probe of the process (as the last probe
// stored it).
const EncoderConfig& ProbeDefaultConfig();

}  // namespace probe

#endif  // ZRHARNESS_PROBE_PROBE_H_
