// VMAF's elementary features in libvmaf 3.2.0's integer arithmetic. Every shift, rounding
// constant, integer width and float/double step below is the reference's, because the features
// (and through the model, the score) are defined by that arithmetic, not by the real-valued
// formulas it approximates; the places where the reference's constants look odd (a rounding term
// of 65535, one of 2^31 that wraps to -2^31 in a 32-bit integer) are kept and marked.
#include "quality/vmaf_features.h"

#include <math.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

namespace {

// ---------------------------------------------------------------------------------------------
// Common

// Returns the mirrored index of i in [0, n) without repeating the edge sample (-1 -> 1, n -> n-2).
inline int Reflect(int i, int n) {
  if (i < 0) return -i;
  if (i >= n) return 2 * n - i - 2;
  return i;
}

template <typename T>
bool Resize(std::vector<T>& v, size_t n) {
  if (v.size() >= n) return true;
  try {
    v.assign(n, T{});
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// VIF

const uint16_t kVifFilter[4][17] = {{489, 935, 1640, 2640, 3896, 5274, 6547, 7455, 7784, 7455, 6547,
                                     5274, 3896, 2640, 1640, 935, 489},
                                    {1244, 3663, 7925, 12590, 14692, 12590, 7925, 3663, 1244},
                                    {3571, 16004, 26386, 16004, 3571},
                                    {10904, 43728, 10904}};
const int kVifTaps[4] = {17, 9, 5, 3};
constexpr int kVifPad = 8;  // the widest filter's half

// log2(i) * 2048 rounded, for i in [32767, 65535], as the reference tabulates it (in float).
struct Log2Table {
  uint16_t value[65536];
  Log2Table() {
    for (int i = 0; i < 32767; ++i) value[i] = 0;
    for (unsigned i = 32767; i < 65536; ++i) {
      value[i] = static_cast<uint16_t>(round(log2f(static_cast<float>(i)) * 2048));
    }
  }
};
const Log2Table& Log2() {
  static const Log2Table table;
  return table;
}

inline int32_t Log2Of32(const uint16_t* table, uint32_t v) {
  const int k = 16 - __builtin_clz(v);
  return table[v >> k] + 2048 * k;
}
inline int32_t Log2Of64(const uint16_t* table, uint64_t v) {
  const int k = 48 - __builtin_clzll(v);
  return table[v >> k] + 2048 * k;
}

struct VifSums {
  int64_t numLog[2] = {0, 0};  // without and with the gain limit
  int64_t denLog = 0;
  int64_t numNonLog = 0;
  int64_t denNonLog = 0;
};

// Adds the statistics of one row of variances to sums.
void VifStatisticRow(const int32_t* sigma1Sq, const int32_t* sigma2Sq, const int32_t* sigma12,
                     int width, const double limits[2], int limitCount, VifSums& sums) {
  const uint16_t* table = Log2().value;
  constexpr int32_t kSigmaNsq = 65536 << 1;
  const double eps = 65536 * 1.0e-10;
  for (int j = 0; j < width; ++j) {
    const int32_t s1 = sigma1Sq[j];
    const int32_t s2 = std::max(sigma2Sq[j], 0);
    const int32_t s12 = sigma12[j];
    if (s1 >= kSigmaNsq) {
      sums.denLog += Log2Of32(table, static_cast<uint32_t>(kSigmaNsq + s1)) - 2048 * 17;
      if (s12 > 0 && s2 > 0) {
        const double g = s12 / (s1 + eps);
        int32_t svSq = static_cast<int32_t>(s2 - g * s12);
        svSq = std::max(svSq, 0);
        const uint32_t numer1 = static_cast<uint32_t>(svSq + kSigmaNsq);
        const int32_t logNumer1 = Log2Of64(table, numer1);
        for (int l = 0; l < limitCount; ++l) {
          const double gl = std::min(g, limits[l]);
          const int64_t numer = static_cast<int64_t>(gl * gl * s1) + numer1;
          sums.numLog[l] += Log2Of64(table, static_cast<uint64_t>(numer)) - logNumer1;
        }
      }
    } else {
      sums.numNonLog += s2;
      sums.denNonLog++;
    }
  }
}

// Mirrors the vertical pass's row at both ends over half the filter.
void MirrorRow(uint32_t* row, int width, int half) {
  for (int f = 1; f <= half; ++f) {
    row[-f] = row[f];
    row[width - 1 + f] = row[width - 1 - f];
  }
}

struct VifRows {
  uint32_t* mu1;
  uint32_t* mu2;
  uint32_t* xx;
  uint32_t* yy;
  uint32_t* xy;
  int32_t* s1;
  int32_t* s2;
  int32_t* s12;
};

VifRows VifRowsOf(VmafScratch& scratch) {
  const size_t stride = static_cast<size_t>(scratch.width) + 2 * kVifPad;
  uint32_t* base = scratch.vifRows.data();
  VifRows rows;
  rows.mu1 = base + kVifPad;
  rows.mu2 = rows.mu1 + stride;
  rows.xx = rows.mu2 + stride;
  rows.yy = rows.xx + stride;
  rows.xy = rows.yy + stride;
  int32_t* s = reinterpret_cast<int32_t*>(base + 5 * stride);
  rows.s1 = s;
  rows.s2 = s + stride;
  rows.s12 = s + 2 * stride;
  return rows;
}

template <typename Sample>
void VerticalRows(const Sample* plane, int width, int height, int center, int taps,
                  const Sample** out) {
  for (int k = 0; k < taps; ++k) {
    out[k] = plane + static_cast<size_t>(Reflect(center - taps / 2 + k, height)) * width;
  }
}

inline void Vertical(const quality::VmafKernels& kernels, const uint8_t* const* rows,
                     const quality::VifVerticalArgs& args) {
  kernels.vifVertical8(rows, args);
}
inline void Vertical(const quality::VmafKernels& kernels, const uint16_t* const* rows,
                     const quality::VifVerticalArgs& args) {
  kernels.vifVertical16(rows, args);
}

// One VIF scale of a w x h picture pair: returns num and den (float, as the reference keeps
// them) with and without the gain limit.
template <typename Sample>
void VifScale(const Sample* ref, const Sample* dis, int w, int h, int scale, int bitDepth,
              const double limits[2], int limitCount, const quality::VmafKernels& kernels,
              VifRows rows, float num[2], float* den) {
  const int taps = kVifTaps[scale];
  quality::VifVerticalArgs v;
  v.filter = kVifFilter[scale];
  v.taps = taps;
  v.width = w;
  v.shiftMu = scale == 0 ? bitDepth : 16;
  v.addMu = 1u << (v.shiftMu - 1);
  v.shiftSq = scale == 0 ? (bitDepth - 8) * 2 : 16;
  v.addSq = v.shiftSq == 0 ? 0 : uint64_t{1} << (v.shiftSq - 1);
  v.mu1 = rows.mu1;
  v.mu2 = rows.mu2;
  v.xx = rows.xx;
  v.yy = rows.yy;
  v.xy = rows.xy;
  quality::VifHorizontalArgs hz{v.filter, taps,    w,       rows.mu1, rows.mu2, rows.xx,
                                rows.yy,  rows.xy, rows.s1, rows.s2,  rows.s12};
  const Sample* refRows[17];
  const Sample* disRows[17];
  const Sample* pair[34];
  VifSums sums;
  for (int i = 0; i < h; ++i) {
    VerticalRows(ref, w, h, i, taps, refRows);
    VerticalRows(dis, w, h, i, taps, disRows);
    for (int k = 0; k < taps; ++k) {
      pair[k] = refRows[k];
      pair[taps + k] = disRows[k];
    }
    Vertical(kernels, pair, v);
    for (uint32_t* row : {rows.mu1, rows.mu2, rows.xx, rows.yy, rows.xy}) {
      MirrorRow(row, w, taps / 2);
    }
    kernels.vifHorizontal(hz);
    VifStatisticRow(rows.s1, rows.s2, rows.s12, w, limits, limitCount, sums);
  }
  for (int l = 0; l < limitCount; ++l) {
    num[l] = static_cast<float>(sums.numLog[l] / 2048.0 +
                                (sums.denNonLog - (sums.numNonLog / 16384.0) / 65025.0));
  }
  *den = static_cast<float>(sums.denLog / 2048.0 + sums.denNonLog);
}

// Low-pass filters a w x h picture pair with the next scale's filter and keeps every second
// sample of every second row: (w / 2) x (h / 2) pictures. Only the kept positions are filtered
// (the reference filters every position, then drops three in four).
template <typename Sample>
void VifDecimate(const Sample* ref, const Sample* dis, int w, int h, int nextScale, int bitDepth,
                 VifRows rows, uint16_t* refOut, uint16_t* disOut) {
  const int taps = kVifTaps[nextScale];
  const uint16_t* filter = kVifFilter[nextScale];
  const int shift = nextScale == 1 ? bitDepth : 16;
  const uint32_t add = 1u << (shift - 1);
  const int ow = w / 2;
  const int oh = h / 2;
  uint32_t* rowRef = rows.mu1;
  uint32_t* rowDis = rows.mu2;
  for (int r = 0; r < oh; ++r) {
    const Sample* refRows[17];
    const Sample* disRows[17];
    VerticalRows(ref, w, h, 2 * r, taps, refRows);
    VerticalRows(dis, w, h, 2 * r, taps, disRows);
    for (int j = 0; j < w; ++j) {
      uint32_t accumRef = 0;
      uint32_t accumDis = 0;
      for (int k = 0; k < taps; ++k) {
        accumRef += filter[k] * static_cast<uint32_t>(refRows[k][j]);
        accumDis += filter[k] * static_cast<uint32_t>(disRows[k][j]);
      }
      rowRef[j] = static_cast<uint16_t>((accumRef + add) >> shift);
      rowDis[j] = static_cast<uint16_t>((accumDis + add) >> shift);
    }
    MirrorRow(rowRef, w, taps / 2);
    MirrorRow(rowDis, w, taps / 2);
    for (int c = 0; c < ow; ++c) {
      uint32_t accumRef = 0;
      uint32_t accumDis = 0;
      const int j0 = 2 * c - taps / 2;
      for (int k = 0; k < taps; ++k) {
        accumRef += filter[k] * rowRef[j0 + k];
        accumDis += filter[k] * rowDis[j0 + k];
      }
      refOut[static_cast<size_t>(r) * ow + c] = static_cast<uint16_t>((accumRef + 32768) >> 16);
      disOut[static_cast<size_t>(r) * ow + c] = static_cast<uint16_t>((accumDis + 32768) >> 16);
    }
  }
}

template <typename Sample>
void Vif(const Sample* ref, const Sample* dis, int w, int h, int bitDepth, const double limits[2],
         int limitCount, const quality::VmafKernels& kernels, VmafScratch& scratch,
         double vif[2][4]) {
  const VifRows rows = VifRowsOf(scratch);
  float num[2];
  float den;
  VifScale(ref, dis, w, h, 0, bitDepth, limits, limitCount, kernels, rows, num, &den);
  for (int l = 0; l < limitCount; ++l) vif[l][0] = static_cast<double>(num[l] / den);
  // Two decimated pairs, ping-pong: scale s + 1 is made from scale s.
  uint16_t* pictures[2][2] = {{scratch.vifRef.data(), scratch.vifDis.data()},
                              {scratch.vifRef.data() + scratch.vifRef.size() / 2,
                               scratch.vifDis.data() + scratch.vifDis.size() / 2}};
  VifDecimate(ref, dis, w, h, 1, bitDepth, rows, pictures[0][0], pictures[0][1]);
  w /= 2;
  h /= 2;
  for (int scale = 1; scale < 4; ++scale) {
    uint16_t* const* current = pictures[(scale - 1) % 2];
    VifScale<uint16_t>(current[0], current[1], w, h, scale, bitDepth, limits, limitCount, kernels,
                       rows, num, &den);
    for (int l = 0; l < limitCount; ++l) vif[l][scale] = static_cast<double>(num[l] / den);
    if (scale < 3) {
      uint16_t* const* next = pictures[scale % 2];
      VifDecimate<uint16_t>(current[0], current[1], w, h, scale + 1, bitDepth, rows, next[0],
                            next[1]);
      w /= 2;
      h /= 2;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// ADM

const int16_t kDwtLo[4] = {15826, 27411, 7345, -4240};
const int16_t kDwtHi[4] = {-4240, -7345, 27411, -15826};
constexpr int32_t kDwtLoSum = 46342;
constexpr double kBorderFactor = 0.1;
constexpr double kNoiseWeight = 0.03125;
constexpr double kPi = 3.14159265358979323846264338327;

// Watson's quantisation step of the Daubechies 7/9 basis at scale lambda and orientation theta
// (1 horizontal and vertical, 2 diagonal) for luma, at 3 picture heights of a 1080-line display.
float QuantStep(int lambda, int theta) {
  const float a = 0.495f;
  const float k = 0.466f;
  const float f0 = 0.401f;
  const float g[4] = {1.501f, 1.0f, 0.534f, 1.0f};
  const float amplitudes[4][4] = {{0.62171f, 0.67234f, 0.72709f, 0.67234f},
                                  {0.34537f, 0.41317f, 0.49428f, 0.41317f},
                                  {0.18004f, 0.22727f, 0.28688f, 0.22727f},
                                  {0.091401f, 0.11792f, 0.15214f, 0.11792f}};
  const float r = static_cast<float>(3.0 * 1080 * kPi / 180.0);
  const float temp = static_cast<float>(log10(pow(2.0, lambda + 1) * f0 * g[theta] / r));
  return static_cast<float>(2.0 * a * pow(10.0, k * temp * temp) / amplitudes[lambda][theta]);
}

// The reciprocals of the quantisation steps: h and v share one, d has its own.
void Rfactors(int scale, float rfactor[3]) {
  const float f1 = 1.0f / QuantStep(scale, 1);
  const float f2 = 1.0f / QuantStep(scale, 2);
  rfactor[0] = f1;
  rfactor[1] = f1;
  rfactor[2] = f2;
}

struct DivTable {
  int32_t value[65537];
  DivTable() {
    value[32768] = 0;
    for (int i = 1; i <= 32768; ++i) {
      const int32_t recip = static_cast<int32_t>(1073741824 / i);
      value[32768 + i] = recip;
      value[32768 - i] = -recip;
    }
  }
};
const DivTable& Div() {
  static const DivTable table;
  return table;
}

// The source sample rows (or columns) each output row of the transform reads: i = 0 mirrors
// without the edge (-1 -> 1), the end mirrors with it (n -> n - 1), as the reference does.
void DwtIndices(int n, std::vector<int> index[4]) {
  const int half = (n + 1) / 2;
  for (int k = 0; k < 4; ++k) index[k].assign(half, 0);
  for (int i = 0; i < half; ++i) {
    int ind[4] = {2 * i - 1, 2 * i, 2 * i + 1, 2 * i + 2};
    if (i == 0) {
      ind[0] = 1;
    } else if (i >= half - 2) {
      for (int& v : ind) {
        if (v >= n) v = 2 * n - v - 1;
      }
    }
    for (int k = 0; k < 4; ++k) index[k][i] = ind[k];
  }
}

// The four bands of one picture at one scale: a (low-low), v (low vertical, high horizontal),
// h (high vertical, low horizontal), d (high-high); w x h samples each.
template <typename T>
struct Bands {
  T* a;
  T* v;
  T* h;
  T* d;
};

// Scale 0: the picture's samples to int16 bands.
template <typename Sample>
void Dwt0(const Sample* src, int w, int h, int bitDepth, const std::vector<int> iy[4],
          const std::vector<int> ix[4], int32_t* tmp, Bands<int16_t> out, int32_t* aWide) {
  const int shiftV = bitDepth;
  const int32_t addV = 1 << (bitDepth - 1);
  const int bw = (w + 1) / 2;
  const int bh = (h + 1) / 2;
  int32_t* lo = tmp;
  int32_t* hi = tmp + w;
  for (int i = 0; i < bh; ++i) {
    const Sample* r0 = src + static_cast<size_t>(iy[0][i]) * w;
    const Sample* r1 = src + static_cast<size_t>(iy[1][i]) * w;
    const Sample* r2 = src + static_cast<size_t>(iy[2][i]) * w;
    const Sample* r3 = src + static_cast<size_t>(iy[3][i]) * w;
    for (int j = 0; j < w; ++j) {
      const int32_t s0 = r0[j];
      const int32_t s1 = r1[j];
      const int32_t s2 = r2[j];
      const int32_t s3 = r3[j];
      int32_t accum = kDwtLo[0] * s0 + kDwtLo[1] * s1 + kDwtLo[2] * s2 + kDwtLo[3] * s3;
      accum -= kDwtLoSum * addV;
      lo[j] = static_cast<int16_t>((accum + addV) >> shiftV);
      accum = kDwtHi[0] * s0 + kDwtHi[1] * s1 + kDwtHi[2] * s2 + kDwtHi[3] * s3;
      hi[j] = static_cast<int16_t>((accum + addV) >> shiftV);
    }
    const size_t row = static_cast<size_t>(i) * bw;
    for (int j = 0; j < bw; ++j) {
      const int j0 = ix[0][j];
      const int j1 = ix[1][j];
      const int j2 = ix[2][j];
      const int j3 = ix[3][j];
      int32_t s0 = lo[j0], s1 = lo[j1], s2 = lo[j2], s3 = lo[j3];
      int32_t accum = kDwtLo[0] * s0 + kDwtLo[1] * s1 + kDwtLo[2] * s2 + kDwtLo[3] * s3;
      out.a[row + j] = static_cast<int16_t>((accum + 32768) >> 16);
      aWide[row + j] = out.a[row + j];
      accum = kDwtHi[0] * s0 + kDwtHi[1] * s1 + kDwtHi[2] * s2 + kDwtHi[3] * s3;
      out.v[row + j] = static_cast<int16_t>((accum + 32768) >> 16);
      s0 = hi[j0], s1 = hi[j1], s2 = hi[j2], s3 = hi[j3];
      accum = kDwtLo[0] * s0 + kDwtLo[1] * s1 + kDwtLo[2] * s2 + kDwtLo[3] * s3;
      out.h[row + j] = static_cast<int16_t>((accum + 32768) >> 16);
      accum = kDwtHi[0] * s0 + kDwtHi[1] * s1 + kDwtHi[2] * s2 + kDwtHi[3] * s3;
      out.d[row + j] = static_cast<int16_t>((accum + 32768) >> 16);
    }
  }
}

// Scales 1 to 3: the previous scale's a band (w x h, int32) to int32 bands.
void Dwt123(const int32_t* src, int w, int h, int scale, const std::vector<int> iy[4],
            const std::vector<int> ix[4], int32_t* tmp, Bands<int32_t> out) {
  const int32_t addV[3] = {0, 32768, 32768};
  const int32_t addH[3] = {16384, 32768, 16384};
  const int shiftV[3] = {0, 16, 16};
  const int shiftH[3] = {15, 16, 15};
  const int s = scale - 1;
  const int bw = (w + 1) / 2;
  const int bh = (h + 1) / 2;
  int32_t* lo = tmp;
  int32_t* hi = tmp + w;
  for (int i = 0; i < bh; ++i) {
    const int32_t* r0 = src + static_cast<size_t>(iy[0][i]) * w;
    const int32_t* r1 = src + static_cast<size_t>(iy[1][i]) * w;
    const int32_t* r2 = src + static_cast<size_t>(iy[2][i]) * w;
    const int32_t* r3 = src + static_cast<size_t>(iy[3][i]) * w;
    for (int j = 0; j < w; ++j) {
      const int64_t s0 = r0[j], s1 = r1[j], s2 = r2[j], s3 = r3[j];
      int64_t accum = kDwtLo[0] * s0 + kDwtLo[1] * s1 + kDwtLo[2] * s2 + kDwtLo[3] * s3;
      lo[j] = static_cast<int32_t>((accum + addV[s]) >> shiftV[s]);
      accum = kDwtHi[0] * s0 + kDwtHi[1] * s1 + kDwtHi[2] * s2 + kDwtHi[3] * s3;
      hi[j] = static_cast<int32_t>((accum + addV[s]) >> shiftV[s]);
    }
    const size_t row = static_cast<size_t>(i) * bw;
    for (int j = 0; j < bw; ++j) {
      const int j0 = ix[0][j], j1 = ix[1][j], j2 = ix[2][j], j3 = ix[3][j];
      int64_t s0 = lo[j0], s1 = lo[j1], s2 = lo[j2], s3 = lo[j3];
      int64_t accum = kDwtLo[0] * s0 + kDwtLo[1] * s1 + kDwtLo[2] * s2 + kDwtLo[3] * s3;
      out.a[row + j] = static_cast<int32_t>((accum + addH[s]) >> shiftH[s]);
      accum = kDwtHi[0] * s0 + kDwtHi[1] * s1 + kDwtHi[2] * s2 + kDwtHi[3] * s3;
      out.v[row + j] = static_cast<int32_t>((accum + addH[s]) >> shiftH[s]);
      s0 = hi[j0], s1 = hi[j1], s2 = hi[j2], s3 = hi[j3];
      accum = kDwtLo[0] * s0 + kDwtLo[1] * s1 + kDwtLo[2] * s2 + kDwtLo[3] * s3;
      out.h[row + j] = static_cast<int32_t>((accum + addH[s]) >> shiftH[s]);
      accum = kDwtHi[0] * s0 + kDwtHi[1] * s1 + kDwtHi[2] * s2 + kDwtHi[3] * s3;
      out.d[row + j] = static_cast<int32_t>((accum + addH[s]) >> shiftH[s]);
    }
  }
}

// The region the decoupling and the weighting cover (the measured region plus one sample of
// the masking neighbourhood), and the measured region itself, inside a w x h band.
struct Region {
  int top, bottom, left, right;
};
Region OuterRegion(int w, int h) {
  int left = static_cast<int>(w * kBorderFactor - 0.5 - 1);
  int top = static_cast<int>(h * kBorderFactor - 0.5 - 1);
  int right = w - left + 2;
  int bottom = h - top + 2;
  return {std::max(top, 0), std::min(bottom, h), std::max(left, 0), std::min(right, w)};
}
Region InnerRegion(int w, int h) {
  const int left = static_cast<int>(w * kBorderFactor - 0.5);
  const int top = static_cast<int>(h * kBorderFactor - 0.5);
  return {top, h - top, left, w - left};
}

// Whether the angle between the reference's and the distorted picture's (h, v) vectors is
// below one degree, in the reference's float / double steps.
inline bool AngleBelowOneDegree(int64_t dot, int64_t refSq, int64_t disSq) {
  const float cos1Sq = static_cast<float>(cos(1.0 * kPi / 180.0) * cos(1.0 * kPi / 180.0));
  const double d = static_cast<float>(dot) / 4096.0;
  return d >= 0.0f && d * d >= cos1Sq * (static_cast<float>(refSq) / 4096.0) *
                                   (static_cast<float>(disSq) / 4096.0);
}

// The restored part r of the distorted band t against the reference band o, with the gain
// limit: the reference's MIN/MAX on a double assigned back to the band's integer type.
template <typename T>
inline T LimitRestored(T rst, float rstF, bool angle, T t, double limit) {
  if (angle && rstF > 0.) return static_cast<T>(std::min(rst * limit, static_cast<double>(t)));
  if (angle && rstF < 0.) return static_cast<T>(std::max(rst * limit, static_cast<double>(t)));
  return rst;
}

// Scale 0: splits the distorted bands into the restored part r and the additive part a.
void Decouple0(Bands<int16_t> ref, Bands<int16_t> dis, int w, int h, double limit, Bands<int16_t> r,
               Bands<int16_t> a) {
  const int32_t* div = Div().value;
  const Region g = OuterRegion(w, h);
  for (int i = g.top; i < g.bottom; ++i) {
    for (int j = g.left; j < g.right; ++j) {
      const size_t p = static_cast<size_t>(i) * w + j;
      const int16_t oh = ref.h[p], ov = ref.v[p], od = ref.d[p];
      const int16_t th = dis.h[p], tv = dis.v[p], td = dis.d[p];
      const int64_t dot = int64_t{oh} * th + int64_t{ov} * tv;
      const int64_t oSq = int64_t{oh} * oh + int64_t{ov} * ov;
      const int64_t tSq = int64_t{th} * th + int64_t{tv} * tv;
      const bool angle = AngleBelowOneDegree(dot, oSq, tSq);
      const int16_t o[3] = {oh, ov, od};
      const int16_t t[3] = {th, tv, td};
      int16_t* rOut[3] = {r.h, r.v, r.d};
      int16_t* aOut[3] = {a.h, a.v, a.d};
      for (int b = 0; b < 3; ++b) {
        const int32_t tmpK =
            o[b] == 0 ? 32768
                      : static_cast<int32_t>(
                            ((static_cast<int64_t>(div[o[b] + 32768]) * t[b]) + 16384) >> 15);
        const int32_t k = tmpK < 0 ? 0 : (tmpK > 32768 ? 32768 : tmpK);
        int16_t rst = static_cast<int16_t>(((k * o[b]) + 16384) >> 15);
        const float rstF = (static_cast<float>(k) / 32768) * (static_cast<float>(o[b]) / 64);
        rst = LimitRestored<int16_t>(rst, rstF, angle, t[b], limit);
        rOut[b][p] = rst;
        aOut[b][p] = static_cast<int16_t>(t[b] - rst);
      }
    }
  }
}

inline uint16_t Best15Of32(uint32_t v, int* shift) {
  const int k = 17 - __builtin_clz(v);
  *shift = k;
  return static_cast<uint16_t>((v + (1u << (k - 1))) >> k);
}

void Decouple123(Bands<int32_t> ref, Bands<int32_t> dis, int w, int h, double limit,
                 Bands<int32_t> r, Bands<int32_t> a) {
  const int32_t* div = Div().value;
  const Region g = OuterRegion(w, h);
  for (int i = g.top; i < g.bottom; ++i) {
    for (int j = g.left; j < g.right; ++j) {
      const size_t p = static_cast<size_t>(i) * w + j;
      const int32_t oh = ref.h[p], ov = ref.v[p], od = ref.d[p];
      const int32_t th = dis.h[p], tv = dis.v[p], td = dis.d[p];
      const int64_t dot = int64_t{oh} * th + int64_t{ov} * tv;
      const int64_t oSq = int64_t{oh} * oh + int64_t{ov} * ov;
      const int64_t tSq = int64_t{th} * th + int64_t{tv} * tv;
      const bool angle = AngleBelowOneDegree(dot, oSq, tSq);
      const int32_t o[3] = {oh, ov, od};
      const int32_t t[3] = {th, tv, td};
      int32_t* rOut[3] = {r.h, r.v, r.d};
      int32_t* aOut[3] = {a.h, a.v, a.d};
      for (int b = 0; b < 3; ++b) {
        int shift = 0;
        const uint32_t absO = static_cast<uint32_t>(std::abs(o[b]));
        const int8_t sign = o[b] < 0 ? -1 : 1;
        const uint16_t msb = absO < 32768 ? static_cast<uint16_t>(absO) : Best15Of32(absO, &shift);
        const int64_t tmpK =
            o[b] == 0
                ? 32768
                : (((static_cast<int64_t>(div[msb + 32768]) * t[b]) * sign + (1 << (14 + shift))) >>
                   (15 + shift));
        const int64_t k = tmpK < 0 ? 0 : (tmpK > 32768 ? 32768 : tmpK);
        int32_t rst = static_cast<int32_t>(((k * o[b]) + 16384) >> 15);
        const float rstF = (static_cast<float>(k) / 32768) * (static_cast<float>(o[b]) / 64);
        rst = LimitRestored<int32_t>(rst, rstF, angle, t[b], limit);
        rOut[b][p] = rst;
        aOut[b][p] = t[b] - rst;
      }
    }
  }
}

// Scale 0: the contrast-sensitivity weighted additive part csfA and the thirtieth of its
// magnitude csfF, over the outer region.
void Csf0(Bands<int16_t> a, int w, int h, Bands<int16_t> csfA, Bands<int16_t> csfF) {
  // The reference's fixed point of the default viewing condition (its constants, not derived).
  const uint16_t rfactor[3] = {36453, 36453, 49417};
  const int shifts[3] = {15, 15, 17};
  const int32_t adds[3] = {16384, 16384, 65535};  // sic: 65535, not 65536
  const int32_t kOneBy30 = 4369;
  const Region g = OuterRegion(w, h);
  const int16_t* src[3] = {a.h, a.v, a.d};
  int16_t* dst[3] = {csfA.h, csfA.v, csfA.d};
  int16_t* flt[3] = {csfF.h, csfF.v, csfF.d};
  for (int b = 0; b < 3; ++b) {
    for (int i = g.top; i < g.bottom; ++i) {
      for (int j = g.left; j < g.right; ++j) {
        const size_t p = static_cast<size_t>(i) * w + j;
        const int32_t value = rfactor[b] * static_cast<int32_t>(src[b][p]);
        const int16_t weighted = static_cast<int16_t>((value + adds[b]) >> shifts[b]);
        dst[b][p] = weighted;
        flt[b][p] = static_cast<int16_t>(
            ((kOneBy30 * std::abs(static_cast<int32_t>(weighted))) + 2048) >> 12);
      }
    }
  }
}

void Csf123(Bands<int32_t> a, int w, int h, int scale, Bands<int32_t> csfA, Bands<int32_t> csfF) {
  float rf[3];
  Rfactors(scale, rf);
  const uint32_t rfactor[3] = {static_cast<uint32_t>(rf[0] * pow(2, 32)),
                               static_cast<uint32_t>(rf[1] * pow(2, 32)),
                               static_cast<uint32_t>(rf[2] * pow(2, 32))};
  const uint32_t kOneBy30 = 143165577;
  const int32_t addDst = 1 << 27;
  // The reference keeps 2^31 in a signed 32-bit integer, where it wraps to -2^31.
  const int64_t addFlt = -2147483648LL;
  const Region g = OuterRegion(w, h);
  const int32_t* src[3] = {a.h, a.v, a.d};
  int32_t* dst[3] = {csfA.h, csfA.v, csfA.d};
  int32_t* flt[3] = {csfF.h, csfF.v, csfF.d};
  for (int b = 0; b < 3; ++b) {
    for (int i = g.top; i < g.bottom; ++i) {
      for (int j = g.left; j < g.right; ++j) {
        const size_t p = static_cast<size_t>(i) * w + j;
        const int32_t value =
            static_cast<int32_t>(((rfactor[b] * static_cast<int64_t>(src[b][p])) + addDst) >> 28);
        dst[b][p] = value;
        flt[b][p] = static_cast<int32_t>(
            ((static_cast<int64_t>(kOneBy30) * std::abs(value)) + addFlt) >> 32);
      }
    }
  }
}

// The masking threshold at (i, j): the thirtieths of the weighted additive part's magnitudes in
// the 3x3 neighbourhood over the three orientations, the centre a fifteenth of its own (the
// reference's neighbours: -1 -> 1 at the start, n -> n - 1 at the end).
template <typename T, typename Centre>
inline int32_t Threshold(const Bands<T>& csfA, const Bands<T>& csfF, int w, int h, int i, int j,
                         Centre centre) {
  const int up = i == 0 ? 1 : i - 1;
  const int down = i == h - 1 ? h - 1 : i + 1;
  const int left = j == 0 ? 1 : j - 1;
  const int right = j == w - 1 ? w - 1 : j + 1;
  const T* as[3] = {csfA.h, csfA.v, csfA.d};
  const T* fs[3] = {csfF.h, csfF.v, csfF.d};
  int32_t accum = 0;
  for (int b = 0; b < 3; ++b) {
    const T* f = fs[b];
    const size_t ru = static_cast<size_t>(up) * w;
    const size_t rc = static_cast<size_t>(i) * w;
    const size_t rd = static_cast<size_t>(down) * w;
    int32_t sum = 0;
    sum += f[ru + left];
    sum += f[ru + j];
    sum += f[ru + right];
    sum += f[rc + left];
    sum += centre(as[b][rc + j]);
    sum += f[rc + right];
    sum += f[rd + left];
    sum += f[rd + j];
    sum += f[rd + right];
    accum += sum;
  }
  return accum;
}

struct CubeShifts {
  int subShift;  // threshold's shift to the value's fixed point
  int sqShift;
  int64_t sqAdd;
  uint32_t cubShift;
  int64_t cubAdd;
};

inline int64_t MaskedCube(int32_t x, int32_t thr, const CubeShifts& c) {
  x = std::abs(x) - (thr << c.subShift);
  x = x < 0 ? 0 : x;
  const int32_t sq = static_cast<int32_t>(((static_cast<int64_t>(x) * x) + c.sqAdd) >> c.sqShift);
  return ((static_cast<int64_t>(sq) * x) + c.cubAdd) >> c.cubShift;
}

// Scale 0's numerator: the masked restored part, cubed and summed per orientation.
float ContrastMasking0(Bands<int16_t> r, Bands<int16_t> csfA, Bands<int16_t> csfF, int w, int h) {
  const int32_t rfactor[3] = {36453, 36453, 49417};
  const uint32_t cubHv = static_cast<uint32_t>(ceil(log2(w) - 4));
  const uint32_t cubD = static_cast<uint32_t>(ceil(log2(w) - 3));
  const CubeShifts shifts[3] = {
      {10, 29, 268435456, cubHv, static_cast<uint32_t>(pow(2, (cubHv - 1)))},
      {10, 29, 268435456, cubHv, static_cast<uint32_t>(pow(2, (cubHv - 1)))},
      {12, 30, 536870912, cubD, static_cast<uint32_t>(pow(2, (cubD - 1)))}};
  const uint32_t innerShift = static_cast<uint32_t>(ceil(log2(h)));
  const int64_t innerAdd = static_cast<uint32_t>(pow(2, (innerShift - 1)));
  const Region g = InnerRegion(w, h);
  const int16_t* src[3] = {r.h, r.v, r.d};
  auto centre = [](int16_t a) {
    return static_cast<int16_t>(((8738 * std::abs(static_cast<int32_t>(a))) + 2048) >> 12);
  };
  int64_t accum[3] = {0, 0, 0};
  for (int i = g.top; i < g.bottom; ++i) {
    int64_t inner[3] = {0, 0, 0};
    for (int j = g.left; j < g.right; ++j) {
      const size_t p = static_cast<size_t>(i) * w + j;
      const int32_t thr = Threshold(csfA, csfF, w, h, i, j, centre);
      for (int b = 0; b < 3; ++b) {
        inner[b] += MaskedCube(src[b][p] * rfactor[b], thr, shifts[b]);
      }
    }
    for (int b = 0; b < 3; ++b) accum[b] += (inner[b] + innerAdd) >> innerShift;
  }
  const float fh = static_cast<float>(accum[0] / pow(2, (52 - cubHv - innerShift)));
  const float fv = static_cast<float>(accum[1] / pow(2, (52 - cubHv - innerShift)));
  const float fd = static_cast<float>(accum[2] / pow(2, (57 - cubD - innerShift)));
  const float noise =
      powf(static_cast<float>((g.bottom - g.top) * (g.right - g.left) * kNoiseWeight), 1.0f / 3.0f);
  const float nh = powf(fh, 1.0f / 3.0f) + noise;
  const float nv = powf(fv, 1.0f / 3.0f) + noise;
  const float nd = powf(fd, 1.0f / 3.0f) + noise;
  return nh + nv + nd;
}

float ContrastMasking123(Bands<int32_t> r, Bands<int32_t> csfA, Bands<int32_t> csfF, int w, int h,
                         int scale) {
  float rf[3];
  Rfactors(scale, rf);
  const uint32_t rfactor[3] = {static_cast<uint32_t>(rf[0] * pow(2, 32)),
                               static_cast<uint32_t>(rf[1] * pow(2, 32)),
                               static_cast<uint32_t>(rf[2] * pow(2, 32))};
  const uint32_t cub = static_cast<uint32_t>(ceil(log2(w)));
  const uint32_t cubAdd = static_cast<uint32_t>(pow(2, (cub - 1)));
  const uint32_t innerShift = static_cast<uint32_t>(ceil(log2(h)));
  const int64_t innerAdd = static_cast<uint32_t>(pow(2, (innerShift - 1)));
  const float finalShift[3] = {static_cast<float>(pow(2, (45 - cub - innerShift))),
                               static_cast<float>(pow(2, (39 - cub - innerShift))),
                               static_cast<float>(pow(2, (36 - cub - innerShift)))};
  const CubeShifts shifts{0, 30, 536870912, cub, cubAdd};
  const Region g = InnerRegion(w, h);
  const int32_t* src[3] = {r.h, r.v, r.d};
  auto centre = [](int32_t a) {
    // 2^31 kept in a signed 32-bit integer by the reference: it adds -2^31.
    return static_cast<int32_t>(((static_cast<int64_t>(286331153) * std::abs(a)) - 2147483648LL) >>
                                32);
  };
  int64_t accum[3] = {0, 0, 0};
  for (int i = g.top; i < g.bottom; ++i) {
    int64_t inner[3] = {0, 0, 0};
    for (int j = g.left; j < g.right; ++j) {
      const size_t p = static_cast<size_t>(i) * w + j;
      const int32_t thr = Threshold(csfA, csfF, w, h, i, j, centre);
      for (int b = 0; b < 3; ++b) {
        const int32_t x = static_cast<int32_t>(
            ((static_cast<int64_t>(src[b][p]) * rfactor[b]) + (1 << 27)) >> 28);
        inner[b] += MaskedCube(x, thr, shifts);
      }
    }
    for (int b = 0; b < 3; ++b) accum[b] += (inner[b] + innerAdd) >> innerShift;
  }
  const float fh = static_cast<float>(accum[0] / finalShift[scale - 1]);
  const float fv = static_cast<float>(accum[1] / finalShift[scale - 1]);
  const float fd = static_cast<float>(accum[2] / finalShift[scale - 1]);
  const float noise =
      powf(static_cast<float>((g.bottom - g.top) * (g.right - g.left) * kNoiseWeight), 1.0f / 3.0f);
  const float nh = powf(fh, 1.0f / 3.0f) + noise;
  const float nv = powf(fv, 1.0f / 3.0f) + noise;
  const float nd = powf(fd, 1.0f / 3.0f) + noise;
  return nh + nv + nd;
}

// The denominators: the reference's weighted bands, cubed and summed.
float CsfDenominator0(Bands<int16_t> ref, int w, int h) {
  float rfactor[3];
  Rfactors(0, rfactor);
  const Region g = InnerRegion(w, h);
  int32_t shiftAccum =
      static_cast<int32_t>(ceil(log2((g.bottom - g.top) * (g.right - g.left)) - 20));
  shiftAccum = shiftAccum > 0 ? shiftAccum : 0;
  const uint64_t addAccum = shiftAccum > 0 ? (uint64_t{1} << (shiftAccum - 1)) : 0;
  const int16_t* src[3] = {ref.h, ref.v, ref.d};
  uint64_t accum[3] = {0, 0, 0};
  for (int i = g.top; i < g.bottom; ++i) {
    uint64_t inner[3] = {0, 0, 0};
    for (int b = 0; b < 3; ++b) {
      const int16_t* row = src[b] + static_cast<size_t>(i) * w;
      for (int j = g.left; j < g.right; ++j) {
        const uint64_t v = static_cast<uint16_t>(std::abs(row[j]));
        inner[b] += (v * v) * v;
      }
    }
    for (int b = 0; b < 3; ++b) accum[b] += (inner[b] + addAccum) >> shiftAccum;
  }
  const double shiftCsf = pow(2, (18 - shiftAccum));
  const float noise =
      powf(static_cast<float>((g.bottom - g.top) * (g.right - g.left) * kNoiseWeight), 1.0f / 3.0f);
  float den[3];
  for (int b = 0; b < 3; ++b) {
    const double csf = static_cast<double>(accum[b] / shiftCsf) * pow(rfactor[b], 3);
    den[b] = powf(static_cast<float>(csf), 1.0f / 3.0f) + noise;
  }
  return den[0] + den[1] + den[2];
}

float CsfDenominator123(Bands<int32_t> ref, int w, int h, int scale) {
  float rfactor[3];
  Rfactors(scale, rfactor);
  const uint32_t sqShift[3] = {31, 30, 31};
  const uint32_t toFloat[3] = {32, 27, 23};
  const Region g = InnerRegion(w, h);
  const uint32_t cub = static_cast<uint32_t>(ceil(log2(g.right - g.left)));
  const uint32_t cubAdd = static_cast<uint32_t>(pow(2, (cub - 1)));
  const uint32_t shiftAccum = static_cast<uint32_t>(ceil(log2(g.bottom - g.top)));
  const uint32_t addAccum = static_cast<uint32_t>(pow(2, (shiftAccum - 1)));
  const int s = scale - 1;
  // The reference's rounding term is 2^shift itself, not half of it.
  const uint64_t sqAdd = uint64_t{1} << sqShift[s];
  const int32_t* src[3] = {ref.h, ref.v, ref.d};
  uint64_t accum[3] = {0, 0, 0};
  for (int i = g.top; i < g.bottom; ++i) {
    uint64_t inner[3] = {0, 0, 0};
    for (int b = 0; b < 3; ++b) {
      const int32_t* row = src[b] + static_cast<size_t>(i) * w;
      for (int j = g.left; j < g.right; ++j) {
        const uint64_t v = static_cast<uint32_t>(std::abs(row[j]));
        inner[b] += ((((v * v) + sqAdd) >> sqShift[s]) * v + cubAdd) >> cub;
      }
    }
    for (int b = 0; b < 3; ++b) accum[b] += (inner[b] + addAccum) >> shiftAccum;
  }
  const double shiftCsf = pow(2, (toFloat[s] - shiftAccum - cub));
  const float noise =
      powf(static_cast<float>((g.bottom - g.top) * (g.right - g.left) * kNoiseWeight), 1.0f / 3.0f);
  float den[3];
  for (int b = 0; b < 3; ++b) {
    const double csf = static_cast<double>(accum[b] / shiftCsf) * pow(rfactor[b], 3);
    den[b] = powf(static_cast<float>(csf), 1.0f / 3.0f) + noise;
  }
  return den[0] + den[1] + den[2];
}

// The ADM scratch's planes of one scale: the bands of both pictures, the decoupled parts and
// the weighted additive part, each bw x bh.
template <typename T>
struct AdmPlanes {
  Bands<T> ref, dis, r, a, csfA, csfF;
};

template <typename T>
AdmPlanes<T> PlanesAt(T* base, size_t plane) {
  AdmPlanes<T> p;
  Bands<T>* all[6] = {&p.ref, &p.dis, &p.r, &p.a, &p.csfA, &p.csfF};
  for (Bands<T>* b : all) {
    b->a = base;
    b->v = base + plane;
    b->h = base + 2 * plane;
    b->d = base + 3 * plane;
    base += 4 * plane;
  }
  return p;
}

struct AdmResult {
  double adm2[2];
  double scale[2][4];
};

template <typename Sample>
void Adm(const Sample* ref, const Sample* dis, int w, int h, int bitDepth, const double limits[2],
         int limitCount, VmafScratch& scratch, AdmResult* result) {
  const double numdenLimit = 1e-10 * (w * h) / (1920.0 * 1080.0);
  const size_t plane0 = static_cast<size_t>((w + 1) / 2) * ((h + 1) / 2);
  // Scale 0 in int16 planes, then the two int32 a bands that carry on, then the int32 planes of
  // scales 1 to 3 (each at most a quarter of scale 0's).
  const AdmPlanes<int16_t> p0 = PlanesAt(scratch.adm16.data(), plane0);
  int32_t* carry = scratch.adm.data();
  int32_t* carryRef = carry;
  int32_t* carryDis = carry + plane0;
  const size_t plane1 = static_cast<size_t>(((w + 1) / 2 + 1) / 2) * (((h + 1) / 2 + 1) / 2);
  const AdmPlanes<int32_t> p1 = PlanesAt(carry + 2 * plane0, plane1);
  int32_t* tmp = scratch.admRows.data();

  std::vector<int> iy[4], ix[4];
  double num[2] = {0, 0};
  double den = 0;
  for (int scale = 0; scale < 4; ++scale) {
    DwtIndices(h, iy);
    DwtIndices(w, ix);
    float numScale[2] = {0, 0};
    float denScale = 0;
    const int bw = (w + 1) / 2;
    const int bh = (h + 1) / 2;
    if (scale == 0) {
      Dwt0(ref, w, h, bitDepth, iy, ix, tmp, p0.ref, carryRef);
      Dwt0(dis, w, h, bitDepth, iy, ix, tmp, p0.dis, carryDis);
      denScale = CsfDenominator0(p0.ref, bw, bh);
      for (int l = 0; l < limitCount; ++l) {
        Decouple0(p0.ref, p0.dis, bw, bh, limits[l], p0.r, p0.a);
        Csf0(p0.a, bw, bh, p0.csfA, p0.csfF);
        numScale[l] = ContrastMasking0(p0.r, p0.csfA, p0.csfF, bw, bh);
      }
    } else {
      Dwt123(carryRef, w, h, scale, iy, ix, tmp, p1.ref);
      Dwt123(carryDis, w, h, scale, iy, ix, tmp, p1.dis);
      denScale = CsfDenominator123(p1.ref, bw, bh, scale);
      for (int l = 0; l < limitCount; ++l) {
        Decouple123(p1.ref, p1.dis, bw, bh, limits[l], p1.r, p1.a);
        Csf123(p1.a, bw, bh, scale, p1.csfA, p1.csfF);
        numScale[l] = ContrastMasking123(p1.r, p1.csfA, p1.csfF, bw, bh, scale);
      }
      // The a bands carry on to the next scale.
      std::copy(p1.ref.a, p1.ref.a + static_cast<size_t>(bw) * bh, carryRef);
      std::copy(p1.dis.a, p1.dis.a + static_cast<size_t>(bw) * bh, carryDis);
    }
    w = bw;
    h = bh;
    for (int l = 0; l < limitCount; ++l) {
      num[l] += numScale[l];
      result->scale[l][scale] = static_cast<double>(numScale[l]) / static_cast<double>(denScale);
    }
    den += denScale;
  }
  den = den < numdenLimit ? 0 : den;
  for (int l = 0; l < limitCount; ++l) {
    const double n = num[l] < numdenLimit ? 0 : num[l];
    result->adm2[l] = den == 0.0 ? 1.0 : n / den;
  }
}

// ---------------------------------------------------------------------------------------------
// Motion

const int32_t kMotionFilter[5] = {3571, 16004, 26386, 16004, 3571};

template <typename Sample>
double Motion(const Sample* previous, const Sample* current, int w, int h, int bitDepth,
              int32_t* row) {
  const int32_t yRound = 1 << (bitDepth - 1);
  uint64_t sad = 0;
  for (int i = 0; i < h; ++i) {
    const Sample* p[5];
    const Sample* c[5];
    for (int k = 0; k < 5; ++k) {
      const size_t r = static_cast<size_t>(Reflect(i - 2 + k, h)) * w;
      p[k] = previous + r;
      c[k] = current + r;
    }
    int32_t anyNonZero = 0;
    for (int j = 0; j < w; ++j) {
      int64_t accum = 0;
      for (int k = 0; k < 5; ++k) {
        accum += static_cast<int64_t>(kMotionFilter[k]) *
                 (static_cast<int32_t>(p[k][j]) - static_cast<int32_t>(c[k][j]));
      }
      row[j] = static_cast<int32_t>((accum + yRound) >> bitDepth);
      anyNonZero |= row[j];
    }
    if (anyNonZero == 0) continue;
    uint32_t rowSad = 0;
    for (int j = 0; j < w; ++j) {
      int64_t accum = 0;
      for (int k = 0; k < 5; ++k) {
        accum += static_cast<int64_t>(kMotionFilter[k]) * row[Reflect(j - 2 + k, w)];
      }
      rowSad += static_cast<uint32_t>(std::abs(static_cast<int32_t>((accum + 32768) >> 16)));
    }
    sad += rowSad;
  }
  return std::min(static_cast<double>(sad) / 256. / (w * h), 10000.0);
}

template <typename Sample>
bool MeasureAll(const VmafFeatureSettings& settings, const Sample* source, const Sample* decoded,
                const Sample* previousSource, const quality::VmafKernels& kernels,
                VmafScratch& scratch, VmafFrameFeatures* features) {
  const int w = settings.width;
  const int h = settings.height;
  if (w < kVmafMinWidth || h < kVmafMinHeight || settings.bitDepth < 8 || settings.bitDepth > 16) {
    return false;
  }
  if (settings.limited && !(settings.vifGainLimit >= 1.0 && settings.vifGainLimit <= 100.0 &&
                            settings.admGainLimit >= 1.0 && settings.admGainLimit <= 100.0)) {
    return false;
  }
  if (!scratch.Reserve(w, h)) return false;
  const int limitCount = settings.limited ? 2 : 1;
  const double vifLimits[2] = {100.0, settings.vifGainLimit};
  const double admLimits[2] = {100.0, settings.admGainLimit};
  double vif[2][4];
  Vif(source, decoded, w, h, settings.bitDepth, vifLimits, limitCount, kernels, scratch, vif);
  AdmResult adm;
  Adm(source, decoded, w, h, settings.bitDepth, admLimits, limitCount, scratch, &adm);
  for (int s = 0; s < 4; ++s) {
    features->vif[s] = vif[0][s];
    features->admScale[s] = adm.scale[0][s];
    features->vifLimited[s] = settings.limited ? vif[1][s] : 0.0;
    features->admScaleLimited[s] = settings.limited ? adm.scale[1][s] : 0.0;
  }
  features->adm2 = adm.adm2[0];
  features->adm2Limited = settings.limited ? adm.adm2[1] : 0.0;
  features->motion =
      previousSource == nullptr
          ? 0.0
          : Motion(previousSource, source, w, h, settings.bitDepth, scratch.motionRow.data());
  return true;
}

}  // namespace

bool VmafScratch::Reserve(int w, int h) {
  if (w <= width && h <= height && !adm.empty()) return true;
  const size_t pixels = static_cast<size_t>(w) * h;
  const size_t plane0 = static_cast<size_t>((w + 1) / 2) * ((h + 1) / 2);
  const size_t plane1 = static_cast<size_t>(((w + 1) / 2 + 1) / 2) * (((h + 1) / 2 + 1) / 2);
  const size_t rowStride = static_cast<size_t>(w) + 2 * kVifPad;
  // Two decimated pairs of at most a quarter of the picture each (ping-pong).
  if (!Resize(vifRef, 2 * (pixels / 4 + 1)) || !Resize(vifDis, 2 * (pixels / 4 + 1)) ||
      !Resize(vifRows, 8 * rowStride) || !Resize(adm16, 24 * plane0) ||
      !Resize(adm, 2 * plane0 + 24 * plane1) || !Resize(admRows, 4 * static_cast<size_t>(w)) ||
      !Resize(motionRow, static_cast<size_t>(w))) {
    return false;
  }
  width = w;
  height = h;
  return true;
}

bool MeasureVmafFeatures(const VmafFeatureSettings& settings, const uint8_t* source,
                         const uint8_t* decoded, const uint8_t* previousSource,
                         const quality::VmafKernels& kernels, VmafScratch& scratch,
                         VmafFrameFeatures* features) {
  if (settings.bitDepth != 8) return false;
  return MeasureAll(settings, source, decoded, previousSource, kernels, scratch, features);
}

bool MeasureVmafFeatures16(const VmafFeatureSettings& settings, const uint16_t* source,
                           const uint16_t* decoded, const uint16_t* previousSource,
                           const quality::VmafKernels& kernels, VmafScratch& scratch,
                           VmafFrameFeatures* features) {
  if (settings.bitDepth <= 8) return false;
  return MeasureAll(settings, source, decoded, previousSource, kernels, scratch, features);
}
