/* A library with sws_scale alone, for an swscale stand-in that lacks it but depends on this one.
 * It is never called: the loader must not take a dependency's function for the library's own. */
#include <stdint.h>

int sws_scale(void* context, const uint8_t* const srcSlice[], const int srcStride[], int srcSliceY,
              int srcSliceH, uint8_t* const dst[], const int dstStride[]) {
  (void)context;
  (void)srcSlice;
  (void)srcStride;
  (void)srcSliceY;
  (void)dst;
  (void)dstStride;
  return srcSliceH;
}
