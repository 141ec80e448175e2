/* A stand-in for libswscale that records how it is called, for the tests to read back through
 * the zrfake_* symbols. sws_scale fills the destination's first plane with the byte 0x5A. Built
 * without any one of its three functions on request. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

struct SwsContext {
  int dstW;
  int dstH;
};

int zrfake_srcW, zrfake_srcH, zrfake_srcFormat, zrfake_dstW, zrfake_dstH, zrfake_dstFormat;
int zrfake_flags, zrfake_scaleCalls, zrfake_sliceH, zrfake_contexts;

#ifndef ZR_FAKE_NO_SWS_GETCONTEXT
struct SwsContext* sws_getContext(int srcW, int srcH, int srcFormat, int dstW, int dstH,
                                  int dstFormat, int flags, void* srcFilter, void* dstFilter,
                                  const double* param) {
  struct SwsContext* context;
  (void)srcFilter;
  (void)dstFilter;
  (void)param;
  zrfake_srcW = srcW;
  zrfake_srcH = srcH;
  zrfake_srcFormat = srcFormat;
  zrfake_dstW = dstW;
  zrfake_dstH = dstH;
  zrfake_dstFormat = dstFormat;
  zrfake_flags = flags;
  context = malloc(sizeof *context);
  if (context == NULL) return NULL;
  context->dstW = dstW;
  context->dstH = dstH;
  ++zrfake_contexts;
  return context;
}
#endif

#ifndef ZR_FAKE_NO_SWS_FREECONTEXT
void sws_freeContext(struct SwsContext* context) {
  if (context != NULL) --zrfake_contexts;
  free(context);
}
#endif

#ifndef ZR_FAKE_NO_SWS_SCALE
int sws_scale(struct SwsContext* context, const uint8_t* const srcSlice[], const int srcStride[],
              int srcSliceY, int srcSliceH, uint8_t* const dst[], const int dstStride[]) {
  (void)srcSlice;
  (void)srcStride;
  (void)srcSliceY;
  ++zrfake_scaleCalls;
  zrfake_sliceH = srcSliceH;
  memset(dst[0], 0x5A, (size_t)dstStride[0] * (size_t)context->dstH);
  return context->dstH;
}
#endif
