// What a test case's input file holds: its sample format, picture size, frame rate and where each
// frame's samples start. A raw file takes all of it from the case (pixfmt, width, height, fps); a
// file that begins with the YUV4MPEG2 signature is read as Y4M and takes it from its stream
// header, the case's values then being optional and checked against it. The encode run, the
// quality measurement and -check all describe the input through DescribeClip, so they read the
// same frames.
#ifndef ZRHARNESS_ENCODE_CLIP_H_
#define ZRHARNESS_ENCODE_CLIP_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "config/test_case.h"
#include "encoder/frame_format.h"

namespace encode {

struct Clip {
  const FrameFormat* format = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int32_t fpsNum = 0;  // frame rate fpsNum / fpsDen pictures per second
  int32_t fpsDen = 1;
  bool y4m = false;
  int32_t frames = 0;  // whole frames in the file
  // Raw: frame n starts at n * frameBytes. Y4M: at frameOffsets[n] (its FRAME header skipped).
  uint64_t frameBytes = 0;
  std::vector<uint64_t> frameOffsets;

  // Returns where the samples of frame index start.
  uint64_t FrameOffset(uint32_t index) const {
    return y4m ? frameOffsets[index] : frameBytes * index;
  }
};

// Describes the open input file of testCase into clip (the file is left at its start). Returns
// false, with the reason in reason (one line, no line break), when the case's pixfmt names no
// accepted format, when a Y4M header is malformed or describes what the harness does not read
// (monochrome, interlaced), or when the case gives a width, height or fps that disagrees with the
// header. A raw file's width, height and fps are the case's, unchecked here; frames may be 0.
bool DescribeClip(std::FILE* file, const config::TestCase& testCase, Clip& clip,
                  std::string* reason);

// Returns whether the open file begins with the Y4M signature; leaves the file at its start.
bool IsY4mFile(std::FILE* file);

// Sets testCase's width, height, pixfmt and frame rate to the clip's (a whole rate as fps with
// fpsDen 0, as a case reads it), so every later step reads the case alone.
void ApplyClip(const Clip& clip, config::TestCase& testCase);

// Returns the rate num / den as "30" or "30000/1001".
std::string FrameRateText(int64_t num, int64_t den);

}  // namespace encode

#endif  // ZRHARNESS_ENCODE_CLIP_H_
