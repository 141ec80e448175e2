// The encoder catalogue: one row per encoder the encoder library can create, holding every fact
// the harness knows of it: id, capability bit of the support mask, display name, short name for
// result tables, the codec it writes (and so the bitstream's extension), the QP range it codes as
// given, the option that picks its preset, the expected cost and memory of a row, and whether the
// probe tries it. Constant data, its look-ups, no state. No other harness file tests an encoder
// id: each asks its row (docs/architecture.md, "Adding an encoder").
//
// The seven encoders of the support mask come first, in probing and listing order; the AV1 and
// VP9 encoders (200 to 203) follow, outside the mask: they have no capability bit, so the
// probe's mask and -all's listing stay those of the seven.
#ifndef ZRHARNESS_ENCODER_ENCODER_CATALOG_H_
#define ZRHARNESS_ENCODER_ENCODER_CATALOG_H_

#include <cstdint>
#include <string>

struct EncoderConfig;  // the library contract's, in video_encoder.h

namespace encoder {

using EncoderId = int32_t;

// The coded format each encoder writes, which decides the bitstream file's framing: H.264 and
// H.265 as an Annex B byte stream, AV1 and VP9 in IVF frames.
enum class StreamCodec { kH264, kHevc, kAv1, kVp9 };

struct EncoderEntry {
  EncoderId id;             // passed to ZrCreateVideoEncoder
  uint32_t capability;      // the encoder's bit in the support mask; 0 outside it
  const char* displayName;  // shown in console messages
  const char* shortName;    // the CODEC column of the result tables
  StreamCodec codec;
  // The QP values it codes as given in constant-QP mode, for the 8-bit pictures the harness
  // feeds (beyond the highest they clamp; below the lowest the encoder reads "not set").
  int32_t qpLowest, qpHighest;
  // How many QP steps further it counts its QP for each bit of depth beyond 8 (x264 6: its 0 to
  // 51 at 8 bits is 12 to 63 at 10; the others keep one scale).
  int32_t qpStepsPerBit;
  const char* presetOption;  // the optstring item that picks its speed/quality preset
  // What a row of it is expected to take, for rows at once: its time per pixel and frame against
  // x264's (longest rows start first) and the frames in flight its memory holds at its default
  // settings (until a row like it has shown its peak). Neither ever changes a result.
  double costFactor;
  double framesInFlight;
  bool probed;  // whether -all, an id and -encoders probe it (102 is never probed)
};

// Every encoder the harness knows, the seven of the support mask first.
constexpr int kEncoderCatalogSize = 11;
extern const EncoderEntry encoderCatalog[kEncoderCatalogSize];
// The first rows of encoderCatalog: the encoders of the support mask.
constexpr int kEncoderTableSize = 7;

// Returns the row of id, or null (ids 0, 5, 103 and every other id outside the catalogue).
const EncoderEntry* FindEncoderEntry(EncoderId id);

// Returns the codec of id: its row's, kHevc for an id outside the catalogue (as
// BitstreamExtension gives ".h265" for them).
StreamCodec EncoderStreamCodec(EncoderId id);

// Returns the short name written in the CODEC column of the result tables: its row's, "X264" for
// every id without a row.
std::string EncoderShortName(EncoderId id);

// Returns the extension of the bitstream file: ".h264" for H.264, ".ivf" for AV1 and VP9, ".h265"
// otherwise.
std::string BitstreamExtension(EncoderId id);

// Stores the QP range of id's row (0 to 51 for x264, x265, NVENC and the further H.265 encoder;
// 1 to 51 for Quick Sync, which reads 0 as "pick your own"; 1 to 63 for SVT-AV1, whose libavcodec
// wrapper reads qp 0 as "not set" and then leaves constant-QP mode; 0 to 63 for libaom and VP9
// (their quantizer scale); 0 to 255 for rav1e (its base quantizer index)). Returns false for an
// id outside the catalogue.
bool EncoderQpRange(EncoderId id, int32_t* lowest, int32_t* highest);

// Returns the option that picks id's preset ("preset"; libaom and libvpx "cpu-used", rav1e
// "speed"); "preset" for an id outside the catalogue.
const char* EncoderPresetOption(EncoderId id);

// Returns id's expected cost factor and frames in flight (x264's for an id outside the
// catalogue).
double EncoderCostFactor(EncoderId id);
double EncoderFramesInFlight(EncoderId id);

// Returns whether the probe tries id (false for 102, whose line says "never probed", and for
// an id outside the catalogue).
bool EncoderIsProbed(EncoderId id);

// Returns how many QP steps further the encoder of id counts its QP at bitDepth than at 8 bits,
// where QP n means the same quantiser at every depth of an encoder that counts 0: x264 extends
// its range downwards by 6 (bitDepth - 8) steps and shifts its numbers with it (its 0 to 51 at 8
// bits is 12 to 63 at 10), x265 and the others keep one scale (their QP n at 10 bits quantises as
// QP n at 8 bits). QP rows of two encoders whose offsets differ cannot be compared QP for QP.
int32_t EncoderQpDepthOffset(EncoderId id, int bitDepth);

// Writes the support probe's ten fixed settings into config (720x1280 at 15 fps, key-picture
// interval 25, 2 B pictures, capped VBR at 1500 kbit/s, one thread) and leaves the rest as it
// is: what opens with them is what the probe reports as supported, and -check asks the same.
void StoreProbeSettings(EncoderConfig& config);

}  // namespace encoder

#endif  // ZRHARNESS_ENCODER_ENCODER_CATALOG_H_
