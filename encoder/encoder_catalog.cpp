#include "encoder/encoder_catalog.h"

#include "encoder/video_encoder.h"

namespace encoder {

// Cost: x265 and the further H.265 encoder about four times x264, a hardware encoder a fifth.
// The AV1 and VP9 encoders' costs and frames in flight were measured at their libavcodec
// defaults on 30 frames of 1280x720 at 1500 kbit/s (ffmpeg, processor time against x264's;
// peak memory less about 60 MB for the process, in frames of 1.38 MB): SVT-AV1 1.8x and 795 MB,
// libaom 150x and 296 MB (one thread), rav1e 11.5x and 493 MB, libvpx-vp9 2.8x and 219 MB.
// Frames in flight of the others: x264 medium about 60, x265 more; generous, as the first rows
// start before any has shown what it takes.
const EncoderEntry encoderCatalog[kEncoderCatalogSize] = {
    {1, 0x01, "NVIDIA H264/AVC Codec", "HW_CODEC_NVIDIA_NVENC", StreamCodec::kH264, 0, 51, 0,
     "preset", 0.2, 30, true},
    {2, 0x04, "INTEL H264/AVC Codec", "HW_CODEC_INTEL_QUICKSYNC", StreamCodec::kH264, 1, 51, 0,
     "preset", 0.2, 30, true},
    {3, 0x02, "NVIDIA H265/HEVC Codec", "HW_CODEC_NVIDIA_NVENC_HEVC", StreamCodec::kHevc, 0, 51, 0,
     "preset", 0.2, 30, true},
    {4, 0x08, "INTEL H265/HEVC Codec", "HW_CODEC_INTEL_QUICKSYNC_HEVC", StreamCodec::kHevc, 1, 51,
     0, "preset", 0.2, 30, true},
    {100, 0x10, "Libx264 Codec", "X264", StreamCodec::kH264, 0, 51, 6, "preset", 1.0, 100, true},
    {101, 0x20, "Libx265 Codec", "TK265", StreamCodec::kHevc, 0, 51, 0, "preset", 4.0, 160, true},
    {102, 0x40, "Vudad265 Codec", "RUV265", StreamCodec::kHevc, 0, 51, 0, "preset", 4.0, 160,
     false},
    {200, 0, "SVT-AV1 Codec", "SVTAV1", StreamCodec::kAv1, 1, 63, 0, "preset", 2.0, 530, true},
    {201, 0, "Libaom AV1 Codec", "AOMAV1", StreamCodec::kAv1, 0, 63, 0, "cpu-used", 150.0, 170,
     true},
    {202, 0, "Rav1e AV1 Codec", "RAV1E", StreamCodec::kAv1, 0, 255, 0, "speed", 12.0, 310, true},
    {203, 0, "Libvpx VP9 Codec", "VP9", StreamCodec::kVp9, 0, 63, 0, "cpu-used", 3.0, 120, true},
};

const EncoderEntry* FindEncoderEntry(EncoderId id) {
  for (const EncoderEntry& entry : encoderCatalog) {
    if (entry.id == id) return &entry;
  }
  return nullptr;
}

StreamCodec EncoderStreamCodec(EncoderId id) {
  const EncoderEntry* entry = FindEncoderEntry(id);
  return entry != nullptr ? entry->codec : StreamCodec::kHevc;
}

std::string EncoderShortName(EncoderId id) {
  const EncoderEntry* entry = FindEncoderEntry(id);
  return entry != nullptr ? entry->shortName : "X264";
}

std::string BitstreamExtension(EncoderId id) {
  switch (EncoderStreamCodec(id)) {
    case StreamCodec::kH264:
      return ".h264";
    case StreamCodec::kAv1:
    case StreamCodec::kVp9:
      return ".ivf";
    case StreamCodec::kHevc:
      break;
  }
  return ".h265";
}

bool EncoderQpRange(EncoderId id, int32_t* lowest, int32_t* highest) {
  const EncoderEntry* entry = FindEncoderEntry(id);
  if (entry == nullptr) return false;
  *lowest = entry->qpLowest;
  *highest = entry->qpHighest;
  return true;
}

const char* EncoderPresetOption(EncoderId id) {
  const EncoderEntry* entry = FindEncoderEntry(id);
  return entry != nullptr ? entry->presetOption : "preset";
}

double EncoderCostFactor(EncoderId id) {
  const EncoderEntry* entry = FindEncoderEntry(id);
  return entry != nullptr ? entry->costFactor : 1.0;
}

double EncoderFramesInFlight(EncoderId id) {
  const EncoderEntry* entry = FindEncoderEntry(id);
  return entry != nullptr ? entry->framesInFlight : 100;
}

bool EncoderIsProbed(EncoderId id) {
  const EncoderEntry* entry = FindEncoderEntry(id);
  return entry != nullptr && entry->probed;
}

int32_t EncoderQpDepthOffset(EncoderId id, int bitDepth) {
  const EncoderEntry* entry = FindEncoderEntry(id);
  return entry != nullptr && bitDepth > 8 ? entry->qpStepsPerBit * (bitDepth - 8) : 0;
}

void StoreProbeSettings(EncoderConfig& config) {
  config.width = 720;
  config.height = 1280;
  config.fps = 15;
  config.setting1 = 25;
  config.setting2 = 2;
  config.rcMode = 2;
  config.bitrate1 = 1500;
  config.bitrate2 = 1500;
  config.bitrate3 = 1500;
  config.setting3 = 1;
}

}  // namespace encoder
