// The harness's fixed knowledge of the encoders the encoder library can create: ids, capability
// bits of the support mask, display names, short names for result tables, bitstream extensions,
// the codec each one writes, and the support probe's fixed settings. Constant data, its
// look-ups, no state.
//
// encoderTable holds the seven encoders of the support mask (probing and listing order); the
// AV1 and VP9 encoders (200 to 203) follow in encoderCatalog, outside the mask: they have no
// capability bit, so the probe's mask and -all's listing stay those of the seven.
#ifndef ZRHARNESS_ENCODER_ENCODER_CATALOG_H_
#define ZRHARNESS_ENCODER_ENCODER_CATALOG_H_

#include <cstdint>
#include <string>

using EncoderId = int32_t;

struct EncoderEntry {
  EncoderId id;             // passed to ZrCreateVideoEncoder
  uint32_t capability;      // the encoder's bit in the support mask
  const char* displayName;  // shown in console messages
};

constexpr int kEncoderTableSize = 7;
// In probing and listing order; the capability bits are not in row order.
extern const EncoderEntry encoderTable[kEncoderTableSize];

// Every encoder the harness knows: the seven rows of encoderTable in their order, then SVT-AV1
// (200), libaom AV1 (201), rav1e (202) and libvpx VP9 (203), each with capability 0.
constexpr int kEncoderCatalogSize = 11;
extern const EncoderEntry encoderCatalog[kEncoderCatalogSize];

// Returns the first row of encoderTable whose id equals id, else the row of encoderCatalog, or
// null (ids 0, 5, 103 and every other id outside the catalogue).
const EncoderEntry* FindEncoderEntry(EncoderId id);

// The coded format each encoder writes, which decides the bitstream file's framing: H.264 and
// H.265 as an Annex B byte stream, AV1 and VP9 in IVF frames.
enum class StreamCodec { kH264, kHevc, kAv1, kVp9 };

// Returns the codec of id: kH264 for 1, 2 and 100, kAv1 for 200 to 202, kVp9 for 203, kHevc for
// every other value (as BitstreamExtension gives ".h265" for them).
StreamCodec EncoderStreamCodec(EncoderId id);

// Returns the short name written in the CODEC column of the result tables ("SVTAV1", "AOMAV1",
// "RAV1E", "VP9" for 200 to 203; "X264" for 100 and for every id without a name of its own).
std::string EncoderShortName(EncoderId id);

// Returns the extension of the bitstream file: ".h264" for ids 1, 2 and 100, ".ivf" for 200 to
// 203, ".h265" otherwise.
std::string BitstreamExtension(EncoderId id);

// The QP values the encoder of id codes as given in constant-QP mode, for the 8-bit pictures the
// harness feeds: 0 to 51 for x264, x265, NVENC and the further H.265 encoder (beyond 51 they clamp
// to 51); 1 to 51 for Quick Sync, which reads 0 as "pick your own"; 1 to 63 for SVT-AV1, whose
// libavcodec wrapper reads qp 0 as "not set" and then leaves constant-QP mode; 0 to 63 for libaom
// and VP9 (their quantizer scale); 0 to 255 for rav1e (its base quantizer index). Returns false
// for an id outside the catalogue.
bool EncoderQpRange(EncoderId id, int32_t* lowest, int32_t* highest);

// Returns how many QP steps further the encoder of id counts its QP at bitDepth than at 8 bits,
// where QP n means the same quantiser at every depth of an encoder that counts 0: x264 extends
// its range downwards by 6 (bitDepth - 8) steps and shifts its numbers with it (its 0 to 51 at 8
// bits is 12 to 63 at 10), x265 and the others keep one scale (their QP n at 10 bits quantises as
// QP n at 8 bits). QP rows of two encoders whose offsets differ cannot be compared QP for QP.
int32_t EncoderQpDepthOffset(EncoderId id, int bitDepth);

struct EncoderConfig;
// Writes the support probe's ten fixed settings into config (720x1280 at 15 fps, key-picture
// interval 25, 2 B pictures, capped VBR at 1500 kbit/s, one thread) and leaves the rest as it
// is: what opens with them is what the probe reports as supported, and -check asks the same.
void StoreProbeSettings(EncoderConfig& config);

#endif  // ZRHARNESS_ENCODER_ENCODER_CATALOG_H_
