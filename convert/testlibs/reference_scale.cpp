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

// Converts every whole frame of in; each frame gets an image of its own with alignment 1, as
// the harness documents, since libswscale's reads near a frame's end may see the bytes after it.
std::string Convert(const std::string& in, int w, int h, AVPixelFormat srcFormat, int dstW,
                    int dstH, AVPixelFormat dstFormat) {
  uint8_t* src[4] = {};
  int srcStride[4] = {};
  uint8_t* dst[4] = {};
  int dstStride[4] = {};
  const int srcBytes = av_image_alloc(src, srcStride, w, h, srcFormat, 1);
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
  av_freep(&src[0]);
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
