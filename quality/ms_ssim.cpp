#include "quality/ms_ssim.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <stdexcept>

namespace quality {

namespace {

using quality::kMsSsimMaps;
using quality::MsSsimKernels;

constexpr int kScales = 5;
constexpr double kScaleWeights[kScales] = {0.0448, 0.2856, 0.3001, 0.2363, 0.1333};
constexpr int kTaps = 11;
// Output columns per strip, a multiple of 16: the ring of eleven filtered rows of the four maps
// (22 KiB of floats) stays in the processor's first-level cache.
constexpr int kStripWidth = 128;
constexpr int kStripInput = kStripWidth + kTaps - 1;
// How many rows ahead a strip's input is fetched into the cache.
constexpr int kPrefetchRows = 6;
// Each map of the input row starts on a 64-byte line, and so does every row of the ring (its
// 128 columns of four maps are whole lines): a vector of sixteen floats read from an aligned
// place is one line, not two.
constexpr int kMapStride = (kStripInput + 15) / 16 * 16;
constexpr size_t kLineFloats = 16;
// The strip rows: the four maps of one input row, then the ring; one line more, to align them.
constexpr size_t kRowValues =
    kMsSsimMaps * kMapStride + kTaps * kMsSsimMaps * kStripWidth + kLineFloats;

// Returns values moved up to the next 64-byte line.
float* LineAligned(float* values) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(values);
  const uintptr_t aligned = (at + 63) & ~uintptr_t{63};
  return values + (aligned - at) / sizeof(float);
}

template <typename T>
bool Resize(std::vector<T>& values, size_t count) {
  try {
    values.resize(count);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
}

// The kernels that read one scale's samples: 8-bit, 16-bit or (the later scales) floats.
void Prepare(const MsSsimKernels& k, const uint8_t* a, const uint8_t* b, int n, float offset,
             float offsetV, float* maps) {
  k.prepare8(a, b, n, offset, offsetV, maps, kMapStride);
}
void Prepare(const MsSsimKernels& k, const uint16_t* a, const uint16_t* b, int n, float offset,
             float offsetV, float* maps) {
  k.prepare16(a, b, n, offset, offsetV, maps, kMapStride);
}
void Prepare(const MsSsimKernels& k, const float* a, const float* b, int n, float offset,
             float offsetV, float* maps) {
  k.prepareF32(a, b, n, offset, offsetV, maps, kMapStride);
}
void HalveRow(const MsSsimKernels& k, const uint8_t* upper, const uint8_t* lower, int half,
              float* out) {
  k.halve8(upper, lower, half, out);
}
void HalveRow(const MsSsimKernels& k, const uint16_t* upper, const uint16_t* lower, int half,
              float* out) {
  k.halve16(upper, lower, half, out);
}
void HalveRow(const MsSsimKernels& k, const float* upper, const float* lower, int half,
              float* out) {
  k.halveF32(upper, lower, half, out);
}

// Halves picture (width x height at stride) into out ((width / 2) x (height / 2), stride
// width / 2): each sample the mean of a 2x2 block; an odd last column or row is left out.
template <typename T>
void Halve(const MsSsimKernels& k, const T* picture, ptrdiff_t stride, int width, int height,
           float* out) {
  const int half = width / 2;
  for (int y = 0; y + 1 < height; y += 2) {
    HalveRow(k, picture + y * stride, picture + (y + 1) * stride, half,
             out + (y / 2) * static_cast<ptrdiff_t>(half));
  }
}

// The centres of u = a + b and v = a - b for one scale (ms_ssim_kernels.h): the whole numbers
// nearest the means of a + b and a - b over every eighth row. Any constant gives the definition's
// value; one near the picture's own keeps the squares small, so floats keep their digits. The
// sums are exact for samples and in a fixed order for the later scales' floats.
template <typename T>
void Offsets(const T* a, const T* b, ptrdiff_t stride, int width, int height, float& offset,
             float& offsetV) {
  double sum = 0.0, difference = 0.0;
  int64_t count = 0;
  for (int y = 0; y < height; y += 8) {
    double rowSum = 0.0, rowDifference = 0.0;
    for (int x = 0; x < width; ++x) {
      const double va = a[y * stride + x], vb = b[y * stride + x];
      rowSum += va + vb;
      rowDifference += va - vb;
    }
    sum += rowSum;
    difference += rowDifference;
    count += width;
  }
  offset = static_cast<float>(std::nearbyint(sum / static_cast<double>(count)));
  offsetV = static_cast<float>(std::nearbyint(difference / static_cast<double>(count)));
}

// Returns the mean cs (or with last, the mean SSIM) over the valid 11x11 windows of one scale
// (width x height at stride). The windows are taken in strips of kStripWidth columns, each strip
// top to bottom, so the eleven filtered rows of the four maps a strip needs stay in the cache; the
// terms go into four running sums by column modulo 4 (ms_ssim_kernels.h), strip by strip, row by
// row.
template <typename T>
double MeasureScale(const MsSsimKernels& k, const T* a, const T* b, ptrdiff_t stride, int width,
                    int height, bool last, float c1, float c2, float* rows) {
  float offset = 0.0f, offsetV = 0.0f;
  Offsets(a, b, stride, width, height, offset, offsetV);
  const quality::MsSsimColumnFunction column = last ? k.columnSsim : k.columnCs;
  const int outWidth = width - (kTaps - 1);
  const int outHeight = height - (kTaps - 1);
  float* maps = LineAligned(rows);
  float* ring = maps + kMsSsimMaps * kMapStride;  // slot s at ring + s * 4 * kStripWidth
  constexpr ptrdiff_t kSlot = kMsSsimMaps * kStripWidth;
  double sums[4] = {0.0, 0.0, 0.0, 0.0};
  for (int left = 0; left < outWidth; left += kStripWidth) {
    const int strip = outWidth - left < kStripWidth ? outWidth - left : kStripWidth;
    const int in = strip + (kTaps - 1);
    for (int y = 0; y < height; ++y) {
      // The strip reads a few cache lines per row, a whole row apart: fetch them well ahead.
      if (y + kPrefetchRows < height) {
        const char* aheadA = reinterpret_cast<const char*>(a + (y + kPrefetchRows) * stride + left);
        const char* aheadB = reinterpret_cast<const char*>(b + (y + kPrefetchRows) * stride + left);
        for (size_t byte = 0; byte < in * sizeof(T); byte += 64) {
          __builtin_prefetch(aheadA + byte);
          __builtin_prefetch(aheadB + byte);
        }
        __builtin_prefetch(aheadA + in * sizeof(T) - 1);
        __builtin_prefetch(aheadB + in * sizeof(T) - 1);
      }
      Prepare(k, a + y * stride + left, b + y * stride + left, in, offset, offsetV, maps);
      k.row(maps, kMapStride, strip, ring + (y % kTaps) * kSlot, kStripWidth);
      if (y < kTaps - 1) continue;
      const int first = y - (kTaps - 1);
      const float* filtered[kTaps];
      for (int t = 0; t < kTaps; ++t) filtered[t] = ring + ((first + t) % kTaps) * kSlot;
      column(filtered, kStripWidth, strip, c1, c2, offset, offsetV, sums);
    }
  }
  const double windows = static_cast<double>(outWidth) * static_cast<double>(outHeight);
  return ((sums[0] + sums[1]) + (sums[2] + sums[3])) / windows;
}

// Returns the factor of one scale: its mean cs (the mean SSIM at the last) to the scale's weight.
// A negative mean has no real power: the pictures are as unlike as they can be there.
double ScaleTerm(int scale, double mean) {
  return mean > 0.0 ? std::pow(mean, kScaleWeights[scale]) : 0.0;
}

// The five scales of the first scale's pictures (samples of type T); scaled[0] and scaled[1] the
// room for the later scales' pictures, one at a time.
template <typename T>
double MeasureScales(const MsSsimKernels& k, const T* source, const T* decoded, ptrdiff_t stride,
                     int width, int height, int bitDepth, float* scaled0, float* scaled1,
                     float* rows) {
  const double peak = std::ldexp(1.0, bitDepth) - 1.0;
  const float c1 = static_cast<float>((0.01 * peak) * (0.01 * peak));
  const float c2 = static_cast<float>((0.03 * peak) * (0.03 * peak));
  double result =
      ScaleTerm(0, MeasureScale(k, source, decoded, stride, width, height, false, c1, c2, rows));
  Halve(k, source, stride, width, height, scaled0);
  Halve(k, decoded, stride, width, height, scaled1);
  int w = width / 2;
  int h = height / 2;
  for (int scale = 1; scale < kScales; ++scale) {
    result *= ScaleTerm(scale, MeasureScale(k, static_cast<const float*>(scaled0),
                                            static_cast<const float*>(scaled1), w, w, h,
                                            scale + 1 == kScales, c1, c2, rows));
    if (scale + 1 == kScales) break;
    // In place: a scale is no longer read once it is measured, and output row r is written only
    // after input rows 2r and 2r + 1 are read, its place lying in rows before 2r (for r = 0 in
    // row 0's first half, each position written after its own inputs are read, as every kernel
    // loads before it stores). One scale's room serves all: fewer pages each worker faults in.
    Halve(k, static_cast<const float*>(scaled0), w, w, h, scaled0);
    Halve(k, static_cast<const float*>(scaled1), w, w, h, scaled1);
    w /= 2;
    h /= 2;
  }
  return result;
}

}  // namespace

bool MsSsimScratch::Reserve(int newWidth, int newHeight) {
  if (newWidth == width && newHeight == height) return true;
  const size_t w = static_cast<size_t>(newWidth);
  const size_t h = static_cast<size_t>(newHeight);
  // Scale 1; every later scale is halved into the same room (MeasureScales).
  const size_t scaledSize = (w / 2) * (h / 2);
  for (std::unique_ptr<float[]>& picture : scaled) {
    picture.reset(new (std::nothrow) float[scaledSize]);
  }
  if (scaled[0] == nullptr || scaled[1] == nullptr || !Resize(rows, kRowValues)) {
    width = 0;
    height = 0;
    return false;
  }
  width = newWidth;
  height = newHeight;
  return true;
}

bool MeasureMsSsim(const uint8_t* source, const uint8_t* decoded, ptrdiff_t stride, int width,
                   int height, int bitDepth, const MsSsimKernels& kernels, MsSsimScratch& scratch,
                   double* value) {
  if (width < kMsSsimMinSide || height < kMsSsimMinSide || bitDepth < 1 || bitDepth > 16) {
    *value = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  if (!scratch.Reserve(width, height)) return false;
  *value = MeasureScales(kernels, source, decoded, stride, width, height, bitDepth,
                         scratch.scaled[0].get(), scratch.scaled[1].get(), scratch.rows.data());
  return true;
}

bool MeasureMsSsim16(const uint16_t* source, const uint16_t* decoded, ptrdiff_t stride, int width,
                     int height, int bitDepth, const MsSsimKernels& kernels, MsSsimScratch& scratch,
                     double* value) {
  if (width < kMsSsimMinSide || height < kMsSsimMinSide || bitDepth < 1 || bitDepth > 16) {
    *value = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  if (!scratch.Reserve(width, height)) return false;
  *value = MeasureScales(kernels, source, decoded, stride, width, height, bitDepth,
                         scratch.scaled[0].get(), scratch.scaled[1].get(), scratch.rows.data());
  return true;
}

double MsSsimToDb(double value) { return -10.0 * std::log10(1.0 - value); }

}  // namespace quality
