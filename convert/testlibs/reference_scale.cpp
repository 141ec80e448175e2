#include "convert/testlibs/reference_scale.h"

#include <cstdint>
#include <cstring>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace reference {

namespace {

// Converts every whole frame of in. Each frame is copied into an image of alignment 1 of its own,
// followed by zeroed slack: libswscale reads a little past the end of some sources (packed, odd
// width), so the result must not depend on what follows the frame.
std::string Convert(const std::string& in, int w, int h, AVPixelFormat srcFormat, int dstW,
                    int dstH, AVPixelFormat dstFormat) {
  constexpr int kSlack = 64;
  uint8_t* src[4] = {};
  int srcStride[4] = {};
  uint8_t* dst[4] = {};
  int dstStride[4] = {};
  const int srcBytes = av_image_get_buffer_size(srcFormat, w, h, 1);
  uint8_t* srcBuffer = static_cast<uint8_t*>(av_mallocz(static_cast<size_t>(srcBytes) + kSlack));
  av_image_fill_arrays(src, srcStride, srcBuffer, srcFormat, w, h, 1);
  const int dstBytes = av_image_alloc(dst, dstStride, dstW, dstH, dstFormat, 1);
  SwsContext* scaler = sws_getContext(w, h, srcFormat, dstW, dstH, dstFormat, SWS_BICUBIC, nullptr,
                                      nullptr, nullptr);
  std::string out;
  const size_t frameBytes = static_cast<size_t>(srcBytes);
  for (size_t at = 0;
       scaler != nullptr && srcBytes > 0 && dstBytes > 0 && at + frameBytes <= in.size();
       at += frameBytes) {
    std::memcpy(src[0], in.data() + at, frameBytes);
    sws_scale(scaler, src, srcStride, 0, h, dst, dstStride);
    out.append(reinterpret_cast<const char*>(dst[0]), static_cast<size_t>(dstBytes));
  }
  sws_freeContext(scaler);
  av_free(srcBuffer);
  av_freep(&dst[0]);
  return out;
}

}  // namespace

std::string YuvToBgra(const std::string& yuv, int w, int h) {
  return Convert(yuv, w, h, AV_PIX_FMT_YUV420P, w, h, AV_PIX_FMT_BGRA);
}

std::string ScaleBgra(const std::string& bgra, int w, int h, int dstW, int dstH) {
  return Convert(bgra, w, h, AV_PIX_FMT_BGRA, dstW, dstH, AV_PIX_FMT_BGRA);
}

}  // namespace reference
