// The raw frame source: turns a raw planar YUV file (no headers, frames one behind the other, each
// the Y plane, then U, then V) into input pictures. The planes' geometry comes from the file's
// FrameFormat (encoder/frame_format.h); without one it is yuv420p: 8-bit samples, frames of
// (width x height x 3) / 2 bytes.
//
// The caller opens the file for reading in binary mode and keeps it; these functions only move
// and read it. Every position is a 64-bit offset, so files beyond 4 GiB work. The planes that
// AllocatePicture makes belong to the caller, who releases them with ReleasePicture.
#ifndef ZRHARNESS_ENCODE_FRAME_SOURCE_H_
#define ZRHARNESS_ENCODE_FRAME_SOURCE_H_

#include <cstdint>
#include <cstdio>

#include "encoder/frame_format.h"
#include "encoder/video_encoder.h"

namespace encode {

// Returns the bytes of one frame, (width x height x 3) / 2, or 0 when width or height is not
// positive. Sizes are 64-bit: a 65535 x 65535 frame holds 6,442,254,337 bytes, which 32 bits
// would wrap to a small number.
uint64_t FrameSize(int32_t width, int32_t height);
// Returns the bytes of the Y plane (width x height) and of each chroma plane (a quarter of it),
// or 0 when width or height is not positive.
uint64_t LumaPlaneSize(int32_t width, int32_t height);
uint64_t ChromaPlaneSize(int32_t width, int32_t height);

// Allocates the three planes with new[] and stores their addresses in picture.planes; sets
// width, height, strides (width, width / 2, width / 2) and fourcc ("I420"). Other fields stay as
// they were. A width or height that is not positive gives empty planes. Returns false, throwing
// nothing and printing nothing, when the planes cannot be allocated: then no plane is held, the
// addresses are null and the other fields are as they were.
bool AllocatePicture(VideoPicture& picture, int32_t width, int32_t height);
// The same for a frame of format: its planes, strides (bytes per row) and fourcc.
bool AllocatePicture(VideoPicture& picture, int32_t width, int32_t height,
                     const FrameFormat& format);

// Releases the planes of AllocatePicture with delete[] and sets their addresses to null.
void ReleasePicture(VideoPicture& picture);

// Returns the number of whole frames in file (a partial frame at the end does not count; 0 when
// the frame size is 0 or the size cannot be taken) and leaves the file at its start.
int32_t CountFrames(std::FILE* file, int32_t width, int32_t height);
int32_t CountFrames(std::FILE* file, int32_t width, int32_t height, const FrameFormat& format);

// Reads frame index (counted from 0) into the planes of picture, using the width and height
// stored in it, from the absolute position index x frame size; frames can therefore be read in
// any order and any number of times. Returns false, printing nothing, when the frame size is 0,
// the move fails or a plane cannot be read whole (the planes then hold what was read so far); on
// success sets strides and fourcc again. The format is the one of picture.fourcc (yuv420p when
// the fourcc names none).
bool ReadFrame(std::FILE* file, VideoPicture& picture, uint32_t index);
// Reads the frame that starts offset bytes into the file (a container's frame, its header
// skipped), as ReadFrame does.
bool ReadFrameAt(std::FILE* file, VideoPicture& picture, uint64_t offset);

// Where a picture of two-byte samples holds a value above the largest of its bit depth.
struct SampleAboveDepth {
  int plane = 0;  // 0 Y, 1 U, 2 V
  int32_t row = 0;
  int32_t column = 0;
  uint32_t value = 0;
};
// Returns whether every sample of picture (read by ReadFrame, in the format of its fourcc) is at
// most 2^bitDepth - 1; when one is not, the first such in plane order into *above. Pictures of
// 8-bit samples always pass. An encoder handed such a sample may abort, and its measurement
// would compare samples the format does not have, so the encode run stops at the first.
bool SamplesWithinDepth(const VideoPicture& picture, SampleAboveDepth* above);

}  // namespace encode

#endif  // ZRHARNESS_ENCODE_FRAME_SOURCE_H_
