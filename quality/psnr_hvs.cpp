// PSNR-HVS in the reference's own arithmetic: its integer DCT, and its float sums in its order
// (the per-plane sum is one float accumulator over every block, so the block order and every
// float/double step are part of the value).
#include "quality/psnr_hvs.h"

#include <math.h>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace quality {

namespace {

inline int32_t UnbiasedShift(int32_t a, int b) {
  return static_cast<int32_t>((static_cast<uint32_t>(a) >> (32 - b)) + static_cast<uint32_t>(a)) >>
         b;
}

// The Daala 8-point integer DCT (lifting steps), of x[0], x[stride], ... into y[0..7].
void Dct8(int32_t y[8], const int32_t* x, int stride) {
  int32_t t0 = x[0 * stride];
  int32_t t4 = x[1 * stride];
  int32_t t2 = x[2 * stride];
  int32_t t6 = x[3 * stride];
  int32_t t7 = x[4 * stride];
  int32_t t3 = x[5 * stride];
  int32_t t5 = x[6 * stride];
  int32_t t1 = x[7 * stride];
  t1 = t0 - t1;
  const int32_t t1h = UnbiasedShift(t1, 1);
  t0 -= t1h;
  t4 += t5;
  const int32_t t4h = UnbiasedShift(t4, 1);
  t5 -= t4h;
  t3 = t2 - t3;
  t2 -= UnbiasedShift(t3, 1);
  t6 += t7;
  const int32_t t6h = UnbiasedShift(t6, 1);
  t7 = t6h - t7;
  t0 += t6h;
  t6 = t0 - t6;
  t2 = t4h - t2;
  t4 = t2 - t4;
  t0 -= (t4 * 13573 + 16384) >> 15;
  t4 += (t0 * 11585 + 8192) >> 14;
  t0 -= (t4 * 13573 + 16384) >> 15;
  t6 -= (t2 * 21895 + 16384) >> 15;
  t2 += (t6 * 15137 + 8192) >> 14;
  t6 -= (t2 * 21895 + 16384) >> 15;
  t3 += (t5 * 19195 + 16384) >> 15;
  t5 += (t3 * 11585 + 8192) >> 14;
  t3 -= (t5 * 7489 + 4096) >> 13;
  t7 = UnbiasedShift(t5, 1) - t7;
  t5 -= t7;
  t3 = t1h - t3;
  t1 -= t3;
  t7 += (t1 * 3227 + 16384) >> 15;
  t1 -= (t7 * 6393 + 16384) >> 15;
  t7 += (t1 * 3227 + 16384) >> 15;
  t5 += (t3 * 2485 + 4096) >> 13;
  t3 -= (t5 * 18205 + 16384) >> 15;
  t5 += (t3 * 2485 + 4096) >> 13;
  y[0] = t0;
  y[1] = t1;
  y[2] = t2;
  y[3] = t3;
  y[4] = t4;
  y[5] = t5;
  y[6] = t6;
  y[7] = t7;
}

// The 8x8 transform in place: columns into a temporary, then its columns again.
void Dct8x8(int32_t* block) {
  int32_t z[64];
  for (int i = 0; i < 8; ++i) Dct8(z + 8 * i, block + i, 8);
  for (int i = 0; i < 8; ++i) Dct8(block + 8 * i, z + i, 8);
}

// The contrast sensitivity tables of the reference (normalised inverse quantisation matrices
// at the point of transparency), Y, Cb and Cr of 4:2:0.
const float kCsf[3][8][8] = {
    {{1.6193873005f, 2.2901594831f, 2.08509755623f, 1.48366094411f, 1.00227514334f, 0.678296995242f,
      0.466224900598f, 0.3265091542f},
     {2.2901594831f, 1.94321815382f, 2.04793073064f, 1.68731108984f, 1.2305666963f, 0.868920337363f,
      0.61280991668f, 0.436405793551f},
     {2.08509755623f, 2.04793073064f, 1.34329019223f, 1.09205635862f, 0.875748795257f,
      0.670882927016f, 0.501731932449f, 0.372504254596f},
     {1.48366094411f, 1.68731108984f, 1.09205635862f, 0.772819797575f, 0.605636379554f,
      0.48309405692f, 0.380429446972f, 0.295774038565f},
     {1.00227514334f, 1.2305666963f, 0.875748795257f, 0.605636379554f, 0.448996256676f,
      0.352889268808f, 0.283006984131f, 0.226951348204f},
     {0.678296995242f, 0.868920337363f, 0.670882927016f, 0.48309405692f, 0.352889268808f,
      0.27032073436f, 0.215017739696f, 0.17408067321f},
     {0.466224900598f, 0.61280991668f, 0.501731932449f, 0.380429446972f, 0.283006984131f,
      0.215017739696f, 0.168869545842f, 0.136153931001f},
     {0.3265091542f, 0.436405793551f, 0.372504254596f, 0.295774038565f, 0.226951348204f,
      0.17408067321f, 0.136153931001f, 0.109083846276f}},
    {{1.91113096927f, 2.46074210438f, 1.18284184739f, 1.14982565193f, 1.05017074788f,
      0.898018824055f, 0.74725392039f, 0.615105596242f},
     {2.46074210438f, 1.58529308355f, 1.21363250036f, 1.38190029285f, 1.33100189972f,
      1.17428548929f, 0.996404342439f, 0.830890433625f},
     {1.18284184739f, 1.21363250036f, 0.978712413627f, 1.02624506078f, 1.03145147362f,
      0.960060382087f, 0.849823426169f, 0.731221236837f},
     {1.14982565193f, 1.38190029285f, 1.02624506078f, 0.861317501629f, 0.801821139099f,
      0.751437590932f, 0.685398513368f, 0.608694761374f},
     {1.05017074788f, 1.33100189972f, 1.03145147362f, 0.801821139099f, 0.676555426187f,
      0.605503172737f, 0.55002013668f, 0.495804539034f},
     {0.898018824055f, 1.17428548929f, 0.960060382087f, 0.751437590932f, 0.605503172737f,
      0.514674450957f, 0.454353482512f, 0.407050308965f},
     {0.74725392039f, 0.996404342439f, 0.849823426169f, 0.685398513368f, 0.55002013668f,
      0.454353482512f, 0.389234902883f, 0.342353999733f},
     {0.615105596242f, 0.830890433625f, 0.731221236837f, 0.608694761374f, 0.495804539034f,
      0.407050308965f, 0.342353999733f, 0.295530605237f}},
    {{2.03871978502f, 2.62502345193f, 1.26180942886f, 1.11019789803f, 1.01397751469f,
      0.867069376285f, 0.721500455585f, 0.593906509971f},
     {2.62502345193f, 1.69112867013f, 1.17180569821f, 1.3342742857f, 1.28513006198f, 1.13381474809f,
      0.962064122248f, 0.802254508198f},
     {1.26180942886f, 1.17180569821f, 0.944981930573f, 0.990876405848f, 0.995903384143f,
      0.926972725286f, 0.820534991409f, 0.706020324706f},
     {1.11019789803f, 1.3342742857f, 0.990876405848f, 0.831632933426f, 0.77418706195f,
      0.725539939514f, 0.661776842059f, 0.587716619023f},
     {1.01397751469f, 1.28513006198f, 0.995903384143f, 0.77418706195f, 0.653238524286f,
      0.584635025748f, 0.531064164893f, 0.478717061273f},
     {0.867069376285f, 1.13381474809f, 0.926972725286f, 0.725539939514f, 0.584635025748f,
      0.496936637883f, 0.438694579826f, 0.393021669543f},
     {0.721500455585f, 0.962064122248f, 0.820534991409f, 0.661776842059f, 0.531064164893f,
      0.438694579826f, 0.375820256136f, 0.330555063063f},
     {0.593906509971f, 0.802254508198f, 0.706020324706f, 0.587716619023f, 0.478717061273f,
      0.393021669543f, 0.330555063063f, 0.285345396658f}}};

template <typename Sample>
double Plane(const Sample* src, const Sample* dst, int w, int h, int bitDepth, int plane) {
  if (w < 8 || h < 8) return std::numeric_limits<double>::quiet_NaN();
  const float(&csf)[8][8] = kCsf[plane];
  float mask[8][8];
  for (int x = 0; x < 8; ++x) {
    for (int y = 0; y < 8; ++y) {
      mask[x][y] =
          static_cast<float>((csf[x][y] * 0.3885746225901003) * (csf[x][y] * 0.3885746225901003));
    }
  }
  float ret = 0;
  int pixels = 0;
  int32_t dctS[64];
  int32_t dctD[64];
  for (int y = 0; y < h - 7; y += 7) {
    for (int x = 0; x < w - 7; x += 7) {
      float sMeans[4] = {0, 0, 0, 0};
      float dMeans[4] = {0, 0, 0, 0};
      float sVars[4] = {0, 0, 0, 0};
      float dVars[4] = {0, 0, 0, 0};
      float sGmean = 0;
      float dGmean = 0;
      float sGvar = 0;
      float dGvar = 0;
      float sMask = 0;
      float dMask = 0;
      for (int i = 0; i < 8; ++i) {
        const Sample* s = src + static_cast<size_t>(y + i) * w + x;
        const Sample* d = dst + static_cast<size_t>(y + i) * w + x;
        for (int j = 0; j < 8; ++j) {
          const int sub = ((i & 12) >> 2) + ((j & 12) >> 1);
          dctS[i * 8 + j] = s[j];
          dctD[i * 8 + j] = d[j];
          sGmean += dctS[i * 8 + j];
          dGmean += dctD[i * 8 + j];
          sMeans[sub] += dctS[i * 8 + j];
          dMeans[sub] += dctD[i * 8 + j];
        }
      }
      sGmean /= 64.f;
      dGmean /= 64.f;
      for (int i = 0; i < 4; ++i) sMeans[i] /= 16.f;
      for (int i = 0; i < 4; ++i) dMeans[i] /= 16.f;
      for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 8; ++j) {
          const int sub = ((i & 12) >> 2) + ((j & 12) >> 1);
          sGvar += (dctS[i * 8 + j] - sGmean) * (dctS[i * 8 + j] - sGmean);
          dGvar += (dctD[i * 8 + j] - dGmean) * (dctD[i * 8 + j] - dGmean);
          sVars[sub] += (dctS[i * 8 + j] - sMeans[sub]) * (dctS[i * 8 + j] - sMeans[sub]);
          dVars[sub] += (dctD[i * 8 + j] - dMeans[sub]) * (dctD[i * 8 + j] - dMeans[sub]);
        }
      }
      sGvar *= 1 / 63.f * 64;
      dGvar *= 1 / 63.f * 64;
      for (int i = 0; i < 4; ++i) sVars[i] *= 1 / 15.f * 16;
      for (int i = 0; i < 4; ++i) dVars[i] *= 1 / 15.f * 16;
      if (sGvar > 0) sGvar = (sVars[0] + sVars[1] + sVars[2] + sVars[3]) / sGvar;
      if (dGvar > 0) dGvar = (dVars[0] + dVars[1] + dVars[2] + dVars[3]) / dGvar;
      Dct8x8(dctS);
      Dct8x8(dctD);
      for (int i = 0; i < 8; ++i) {
        for (int j = (i == 0); j < 8; ++j) sMask += dctS[i * 8 + j] * dctS[i * 8 + j] * mask[i][j];
      }
      for (int i = 0; i < 8; ++i) {
        for (int j = (i == 0); j < 8; ++j) dMask += dctD[i * 8 + j] * dctD[i * 8 + j] * mask[i][j];
      }
      // The reference takes the square root in double (C's sqrt) and divides by a float.
      sMask = static_cast<float>(sqrt(static_cast<double>(sMask * sGvar)) / 32.f);
      dMask = static_cast<float>(sqrt(static_cast<double>(dMask * dGvar)) / 32.f);
      if (dMask > sMask) sMask = dMask;
      for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 8; ++j) {
          float err = static_cast<float>(std::abs(dctS[i * 8 + j] - dctD[i * 8 + j]));
          if (i != 0 || j != 0) {
            err = err < sMask / mask[i][j] ? 0 : err - sMask / mask[i][j];
          }
          ret += (err * csf[i][j]) * (err * csf[i][j]);
          pixels++;
        }
      }
    }
  }
  ret /= pixels;
  const int32_t sampleMax = (1 << bitDepth) - 1;
  ret /= sampleMax * sampleMax;
  return ret;
}

inline double ToDb(double value) { return 10 * (-1 * log10(value)); }

template <typename Sample>
bool Measure(const Sample* source, const Sample* decoded, int width, int height, int bitDepth,
             PsnrHvsValues* values) {
  const int cw = width / 2;
  const int ch = height / 2;
  if (width < 16 || height < 16 || bitDepth > 12 || bitDepth < 8) return false;
  const size_t luma = static_cast<size_t>(width) * height;
  const size_t chroma = static_cast<size_t>(cw) * ch;
  double v[3];
  v[0] = Plane(source, decoded, width, height, bitDepth, 0);
  v[1] = Plane(source + luma, decoded + luma, cw, ch, bitDepth, 1);
  v[2] = Plane(source + luma + chroma, decoded + luma + chroma, cw, ch, bitDepth, 2);
  values->y = ToDb(v[0]);
  values->cb = ToDb(v[1]);
  values->cr = ToDb(v[2]);
  values->combined = ToDb(v[0] * .8 + .1 * (v[1] + v[2]));
  return true;
}

}  // namespace

double PsnrHvsPlane(const uint8_t* source, const uint8_t* decoded, int width, int height,
                    int plane) {
  return Plane(source, decoded, width, height, 8, plane);
}

double PsnrHvsPlane16(const uint16_t* source, const uint16_t* decoded, int width, int height,
                      int bitDepth, int plane) {
  return Plane(source, decoded, width, height, bitDepth, plane);
}

bool MeasurePsnrHvs(const uint8_t* source, const uint8_t* decoded, int width, int height,
                    PsnrHvsValues* values) {
  return Measure(source, decoded, width, height, 8, values);
}

bool MeasurePsnrHvs16(const uint16_t* source, const uint16_t* decoded, int width, int height,
                      int bitDepth, PsnrHvsValues* values) {
  if (bitDepth <= 8) return false;
  return Measure(source, decoded, width, height, bitDepth, values);
}

}  // namespace quality
