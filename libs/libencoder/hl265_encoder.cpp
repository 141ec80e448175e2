#include "libs/libencoder/hl265_encoder.h"

#include <x265.h>

#include <cmath>
#include <cstdint>
#include <numeric>

namespace {

constexpr int32_t kMaxPictureSide = 16384;
constexpr double kMaxFrameRate = 1000.0;
constexpr int32_t kMaxBitrateKbps = 800000;
constexpr int32_t kPresetCount = 10;  // entries of x265_preset_names before its terminator

bool InRange(int32_t value, int32_t low, int32_t high) { return value >= low && value <= high; }

bool RecordIsAcceptable(const HL265OpenParam& record) {
  return InRange(record.threading, 0, X265_MAX_FRAME_THREADS) &&
         InRange(record.preset, 0, kPresetCount - 1) && InRange(record.width, 1, kMaxPictureSide) &&
         InRange(record.height, 1, kMaxPictureSide) && std::isfinite(record.frameRate) &&
         record.frameRate > 0.0 && record.frameRate <= kMaxFrameRate &&
         InRange(record.bitrateKbps, 1, kMaxBitrateKbps) && record.keyInterval >= 0 &&
         InRange(record.bFrames, 0, X265_BFRAME_MAX);
}

// Expresses the frame rate as the fraction x265 wants: whole rates exactly, others to 1/1000.
void SetFrameRate(double frameRate, x265_param* param) {
  uint32_t numerator = static_cast<uint32_t>(std::llround(frameRate * 1000.0));
  uint32_t denominator = 1000;
  if (numerator == 0) numerator = 1;  // a rate below 0.0005 still must not be 0/1000
  const uint32_t common = std::gcd(numerator, denominator);
  param->fpsNum = numerator / common;
  param->fpsDenom = denominator / common;
}

// Fills param from the record; returns false when x265 refuses the preset.
bool Configure(const HL265OpenParam& record, x265_param* param) {
  if (x265_param_default_preset(param, x265_preset_names[record.preset], nullptr) < 0) {
    return false;
  }
  param->logLevel = X265_LOG_NONE;
  param->sourceWidth = record.width;
  param->sourceHeight = record.height;
  param->internalCsp = X265_CSP_I420;
  SetFrameRate(record.frameRate, param);
  param->rc.rateControlMode = X265_RC_ABR;
  param->rc.bitrate = record.bitrateKbps;
  if (record.threading != kHL265ThreadsByX265) param->frameNumThreads = record.threading;
  if (record.threading == kHL265SingleThread) {
    // Without these x265 starts a worker pool as wide as the machine at every open. (Its
    // numaPools text would do the same, but x265 copies it at open and never frees the copies.)
    param->bEnableWavefront = 0;
    param->lookaheadSlices = 0;
    param->lookaheadThreads = 0;
    param->bDistributeModeAnalysis = 0;
    param->bDistributeMotionEstimation = 0;
  }
  if (record.keyInterval > 0) param->keyframeMax = record.keyInterval;
  param->bframes = record.bFrames;
  return true;
}

}  // namespace

extern "C" HL265_API void* HL265EncoderOpen(const HL265OpenParam* param) {
  if (param == nullptr || !RecordIsAcceptable(*param)) return nullptr;
  x265_param* settings = x265_param_alloc();
  if (settings == nullptr) return nullptr;
  x265_encoder* encoder = nullptr;
  // The encoder copies the settings, so they are freed whether or not it opened.
  if (Configure(*param, settings)) encoder = x265_encoder_open(settings);
  x265_param_free(settings);
  return encoder;
}

extern "C" HL265_API void HL265EncoderClose(void* handle) {
  if (handle != nullptr) x265_encoder_close(static_cast<x265_encoder*>(handle));
}
