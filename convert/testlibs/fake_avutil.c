/* A stand-in for libavutil with the functions the loader looks up. Its pixel-format numbers are
 * deliberately unlike any real release's (yuv420p 100, bgra 101), so a caller that passes the
 * old numbers on unchanged is caught. Built without any one of its functions, or without "bgra",
 * on request. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

enum { kFakeYuv420p = 100, kFakeBgra = 101 };

struct AVPixFmtDescriptor {
  int bitsPerPixel;
};

#ifndef ZR_FAKE_NO_GET_PIX_FMT
int av_get_pix_fmt(const char* name) {
  if (strcmp(name, "yuv420p") == 0) return kFakeYuv420p;
#ifndef ZR_FAKE_NO_BGRA
  if (strcmp(name, "bgra") == 0) return kFakeBgra;
#endif
  return -1;
}
#endif

#ifndef ZR_FAKE_NO_PIX_FMT_DESC_GET
static const struct AVPixFmtDescriptor kYuvDescriptor = {12};
static const struct AVPixFmtDescriptor kBgraDescriptor = {32};

const struct AVPixFmtDescriptor* av_pix_fmt_desc_get(int format) {
  if (format == kFakeYuv420p) return &kYuvDescriptor;
  if (format == kFakeBgra) return &kBgraDescriptor;
  return NULL;
}
#endif

#ifndef ZR_FAKE_NO_GET_BITS_PER_PIXEL
int av_get_bits_per_pixel(const struct AVPixFmtDescriptor* descriptor) {
  return descriptor->bitsPerPixel;
}
#endif

#ifndef ZR_FAKE_NO_IMAGE_ALLOC
/* Lays the planes out back to back with alignment 1, as the real function does. */
int av_image_alloc(uint8_t* pointers[4], int linesizes[4], int w, int h, int format, int align) {
  size_t luma = (size_t)w * (size_t)h;
  size_t chromaW = (size_t)(w + 1) / 2;
  size_t chroma = chromaW * (size_t)((h + 1) / 2);
  uint8_t* all;
  (void)align;
  memset(pointers, 0, 4 * sizeof pointers[0]);
  memset(linesizes, 0, 4 * sizeof linesizes[0]);
  if (w <= 0 || h <= 0) return -22;
  if (format == kFakeYuv420p) {
    all = calloc(1, luma + 2 * chroma);
    if (all == NULL) return -12;
    pointers[0] = all;
    pointers[1] = all + luma;
    pointers[2] = all + luma + chroma;
    linesizes[0] = w;
    linesizes[1] = linesizes[2] = (int)chromaW;
    return (int)(luma + 2 * chroma);
  }
  if (format == kFakeBgra) {
    all = calloc(1, luma * 4);
    if (all == NULL) return -12;
    pointers[0] = all;
    linesizes[0] = w * 4;
    return (int)(luma * 4);
  }
  return -22;
}
#endif

#ifndef ZR_FAKE_NO_FREEP
void av_freep(void* address) {
  void** slot = (void**)address;
  free(*slot);
  *slot = NULL;
}
#endif
