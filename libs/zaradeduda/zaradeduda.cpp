// The two entry points of libzaradeduda.so; the encoders themselves are in av_video_encoder.cpp.
#include "encoder/video_encoder.h"
#include "libs/zaradeduda/av_video_encoder.h"

extern "C" ZR_API int32_t ZrCreateVideoEncoder(int32_t id, IVideoEncoder** out) {
  return zaradeduda::CreateAvVideoEncoder(id, out);
}

extern "C" ZR_API void ZrReleaseVideoEncoder(IVideoEncoder* encoder) {
  zaradeduda::ReleaseAvVideoEncoder(encoder);
}
