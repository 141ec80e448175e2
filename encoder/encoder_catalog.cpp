#include "encoder/encoder_catalog.h"

#include "encoder/video_encoder.h"

const EncoderEntry encoderTable[kEncoderTableSize] = {
    {1, 0x01, "NVIDIA H264/AVC Codec"},  {2, 0x04, "INTEL H264/AVC Codec"},
    {3, 0x02, "NVIDIA H265/HEVC Codec"}, {4, 0x08, "INTEL H265/HEVC Codec"},
    {100, 0x10, "Libx264 Codec"},        {101, 0x20, "Libx265 Codec"},
    {102, 0x40, "Vudad265 Codec"},
};

const EncoderEntry encoderCatalog[kEncoderCatalogSize] = {
    {1, 0x01, "NVIDIA H264/AVC Codec"},  {2, 0x04, "INTEL H264/AVC Codec"},
    {3, 0x02, "NVIDIA H265/HEVC Codec"}, {4, 0x08, "INTEL H265/HEVC Codec"},
    {100, 0x10, "Libx264 Codec"},        {101, 0x20, "Libx265 Codec"},
    {102, 0x40, "Vudad265 Codec"},       {200, 0, "SVT-AV1 Codec"},
    {201, 0, "Libaom AV1 Codec"},        {202, 0, "Rav1e AV1 Codec"},
    {203, 0, "Libvpx VP9 Codec"},
};

namespace {

bool IsAv1(EncoderId id) { return id >= 200 && id <= 202; }

}  // namespace

const EncoderEntry* FindEncoderEntry(EncoderId id) {
  // The seven rows are found in encoderTable itself, so their look-up is the table's own.
  for (const EncoderEntry& entry : encoderTable) {
    if (entry.id == id) return &entry;
  }
  for (const EncoderEntry& entry : encoderCatalog) {
    if (entry.id == id) return &entry;
  }
  return nullptr;
}

StreamCodec EncoderStreamCodec(EncoderId id) {
  if (id == 1 || id == 2 || id == 100) return StreamCodec::kH264;
  if (IsAv1(id)) return StreamCodec::kAv1;
  if (id == 203) return StreamCodec::kVp9;
  return StreamCodec::kHevc;
}

std::string EncoderShortName(EncoderId id) {
  switch (id) {
    case 1:
      return "HW_CODEC_NVIDIA_NVENC";
    case 2:
      return "HW_CODEC_INTEL_QUICKSYNC";
    case 3:
      return "HW_CODEC_NVIDIA_NVENC_HEVC";
    case 4:
      return "HW_CODEC_INTEL_QUICKSYNC_HEVC";
    case 101:
      return "TK265";
    case 102:
      return "RUV265";
    case 200:
      return "SVTAV1";
    case 201:
      return "AOMAV1";
    case 202:
      return "RAV1E";
    case 203:
      return "VP9";
    default:
      return "X264";
  }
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
  if (FindEncoderEntry(id) == nullptr) return false;
  if (id == 200) {
    *lowest = 1;
    *highest = 63;
    return true;
  }
  if (id == 201 || id == 203) {
    *lowest = 0;
    *highest = 63;
    return true;
  }
  if (id == 202) {
    *lowest = 0;
    *highest = 255;
    return true;
  }
  // Quick Sync (2, 4) takes a QP of 0 as "use the default" instead of as a quantiser.
  *lowest = (id == 2 || id == 4) ? 1 : 0;
  *highest = 51;
  return true;
}

int32_t EncoderQpDepthOffset(EncoderId id, int bitDepth) {
  return id == 100 && bitDepth > 8 ? 6 * (bitDepth - 8) : 0;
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
