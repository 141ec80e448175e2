#include "encoder/video_encoder.h"

// Placeholder until the libavcodec encoders are built: no encoder is available.
extern "C" ZR_API int32_t ZrCreateVideoEncoder(int32_t, IVideoEncoder** out) {
  if (out != nullptr) *out = nullptr;
  return kZrErrorNotAvailable;
}

extern "C" ZR_API void ZrReleaseVideoEncoder(IVideoEncoder*) {}
