// The tests' independent conversion of raw frames: libswscale linked and called directly, with
// the settings the harness uses (bicubic), on images with padded lines like a decoder's frames.
// It shares no code with the harness's loader or conversion run.
#ifndef ZRHARNESS_CONVERT_TESTLIBS_REFERENCE_SCALE_H_
#define ZRHARNESS_CONVERT_TESTLIBS_REFERENCE_SCALE_H_

#include <string>

namespace reference {

// Converts every whole w x h YUV 4:2:0 frame of yuv (Y, U, V planes; w and h even) to BGRA of the
// same size; a partial frame at the end is dropped. Frames in and out have their planes back to
// back, lines without gaps.
std::string YuvToBgra(const std::string& yuv, int w, int h);

// Converts every whole w x h BGRA frame of bgra (w and h even) to YUV 4:2:0 of the same size.
std::string BgraToYuv(const std::string& bgra, int w, int h);

// Scales every whole w x h BGRA frame of bgra to dstW x dstH BGRA.
std::string ScaleBgra(const std::string& bgra, int w, int h, int dstW, int dstH);

}  // namespace reference

#endif  // ZRHARNESS_CONVERT_TESTLIBS_REFERENCE_SCALE_H_
