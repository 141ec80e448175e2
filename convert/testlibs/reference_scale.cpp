#include "convert/testlibs/reference_scale.h"

#include <cstdint>
#include <cstring>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace reference {

namespace {

constexpr int kSpareLines = 8;

// Allocates a zeroed image of w x h with padded lines and spare lines below it, as a decoder's
// frames have: libswscale's fast paths read and write past the end of a line and leave a line's
// last pixels out when it has no room for a whole block, and some of its filters take the bytes
// past a source line's end into account, so those bytes are zero here.
int AllocateImage(uint8_t* planes[4], int strides[4], int w, int h, AVPixelFormat format) {
  const int bytes = av_image_alloc(planes, strides, w, h + kSpareLines, format, 64);
  if (bytes > 0) std::memset(planes[0], 0, static_cast<size_t>(bytes));
  return bytes;
}

// Copies the lines of an image of w x h between its planes and packed bytes (planes back to back,
// lines without gaps), in the direction toImage says.
size_t CopyLines(uint8_t* const planes[4], const int strides[4], int w, int h, AVPixelFormat format,
                 uint8_t* packed, bool toImage) {
  const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
  size_t at = 0;
  for (int plane = 0; plane < 4 && planes[plane] != nullptr; ++plane) {
    const int shiftH = plane == 0 ? 0 : descriptor->log2_chroma_h;
    const size_t lineBytes = static_cast<size_t>(av_image_get_linesize(format, w, plane));
    const int lines = -((-h) >> shiftH);
    for (int line = 0; line < lines; ++line, at += lineBytes) {
      uint8_t* row =
          planes[plane] + static_cast<size_t>(line) * static_cast<size_t>(strides[plane]);
      if (toImage) {
        std::memcpy(row, packed + at, lineBytes);
      } else {
        std::memcpy(packed + at, row, lineBytes);
      }
    }
  }
  return at;
}

// Converts every whole frame of in, one image pair for all frames.
std::string Convert(const std::string& in, int w, int h, AVPixelFormat srcFormat, int dstW,
                    int dstH, AVPixelFormat dstFormat) {
  uint8_t* src[4] = {};
  int srcStride[4] = {};
  uint8_t* dst[4] = {};
  int dstStride[4] = {};
  const size_t frameBytes = static_cast<size_t>(av_image_get_buffer_size(srcFormat, w, h, 1));
  const size_t outBytes = static_cast<size_t>(av_image_get_buffer_size(dstFormat, dstW, dstH, 1));
  const int srcBytes = AllocateImage(src, srcStride, w, h, srcFormat);
  const int dstBytes = AllocateImage(dst, dstStride, dstW, dstH, dstFormat);
  SwsContext* scaler = sws_getContext(w, h, srcFormat, dstW, dstH, dstFormat, SWS_BICUBIC, nullptr,
                                      nullptr, nullptr);
  std::string frame(frameBytes, '\0');
  std::string out;
  for (size_t at = 0;
       scaler != nullptr && srcBytes > 0 && dstBytes > 0 && at + frameBytes <= in.size();
       at += frameBytes) {
    frame.assign(in, at, frameBytes);
    CopyLines(src, srcStride, w, h, srcFormat, reinterpret_cast<uint8_t*>(&frame[0]), true);
    sws_scale(scaler, src, srcStride, 0, h, dst, dstStride);
    std::string converted(outBytes, '\0');
    CopyLines(dst, dstStride, dstW, dstH, dstFormat, reinterpret_cast<uint8_t*>(&converted[0]),
              false);
    out += converted;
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

std::string BgraToYuv(const std::string& bgra, int w, int h) {
  return Convert(bgra, w, h, AV_PIX_FMT_BGRA, w, h, AV_PIX_FMT_YUV420P);
}

std::string ScaleBgra(const std::string& bgra, int w, int h, int dstW, int dstH) {
  return Convert(bgra, w, h, AV_PIX_FMT_BGRA, dstW, dstH, AV_PIX_FMT_BGRA);
}

}  // namespace reference
