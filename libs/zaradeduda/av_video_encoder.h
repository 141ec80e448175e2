// The encoder object of libzaradeduda: one IVideoEncoder over one libavcodec encoder context.
// The object owns the context, its input frame, the packets that came out but were not taken yet
// and the parameter sets of the stream; packet data handed out by getPacket belongs to the caller
// (new[]). ZrCreateVideoEncoder makes these objects and ZrReleaseVideoEncoder destroys them.
#ifndef ZRHARNESS_LIBS_ZARADEDUDA_AV_VIDEO_ENCODER_H_
#define ZRHARNESS_LIBS_ZARADEDUDA_AV_VIDEO_ENCODER_H_

#include <cstdint>

#include "encoder/video_encoder.h"

namespace zaradeduda {

// Returns the name of the libavcodec encoder behind an id of the library, or null when the id
// names none of its encoders (*known false) or the FFmpeg build lacks it (*known true).
const char* EncoderNameForId(int32_t id, bool* known);

// Creates the encoder object for an id; returns kZrOk or a kZrError code of the contract.
int32_t CreateAvVideoEncoder(int32_t id, IVideoEncoder** out);

// Destroys an object made by CreateAvVideoEncoder.
void ReleaseAvVideoEncoder(IVideoEncoder* encoder);

}  // namespace zaradeduda

#endif  // ZRHARNESS_LIBS_ZARADEDUDA_AV_VIDEO_ENCODER_H_
