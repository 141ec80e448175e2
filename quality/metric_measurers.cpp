#include "quality/metric_measurers.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "quality/ciede2000.h"
#include "quality/ms_ssim.h"
#include "quality/ms_ssim_kernels.h"
#include "quality/psnr_hvs.h"
#include "quality/vmaf_features.h"
#include "quality/vmaf_kernels.h"
#include "quality/xpsnr.h"
#include "quality/xpsnr_kernels.h"

namespace quality {

int ExtraMetrics::TemporalOrder() const {
  return fpsDen > 0 ? XpsnrTemporalOrder(fpsNum, fpsDen) : XpsnrTemporalOrder(fps);
}

// The table's row states MS-SSIM's smallest picture for -check; the measurer's is the same.
static_assert(metric::kMetrics[metric::IndexOf("ms-ssim")].minSide == kMsSsimMinSide,
              "MS-SSIM's smallest side");

namespace {

// The samples of a frame, as one- or two-byte values.
template <typename Sample>
const Sample* SamplesOf(const uint8_t* bytes) {
  return reinterpret_cast<const Sample*>(bytes);
}

// A working area of type Work, or none when it cannot be had.
template <typename Work>
std::unique_ptr<MetricWork> NewWork() {
  return std::unique_ptr<MetricWork>(new (std::nothrow) Work);
}

// The mean of the frames' value at offset, summed in frame order.
double FrameMean(const MetricPooling& pooling, int offset) {
  double sum = 0.0;
  for (const metric::PerFrame& frame : *pooling.frames) sum += frame[offset];
  return sum / static_cast<double>(pooling.frames->size());
}

// MS-SSIM of the luma plane.

struct MsSsimWork : MetricWork {
  MsSsimScratch scratch;
};

bool MeasureMsSsimFrame(const ExtraMetrics& /*extra*/, const MetricFrames& f, MetricWork& work,
                        double* values) {
  MsSsimScratch& scratch = static_cast<MsSsimWork&>(work).scratch;
  if (f.bytesPerSample == 1) {
    return MeasureMsSsim(f.source, f.decoded, f.width, f.width, f.height, f.bitDepth,
                         ActiveMsSsimKernels(), scratch, &values[0]);
  }
  return MeasureMsSsim16(SamplesOf<uint16_t>(f.source), SamplesOf<uint16_t>(f.decoded), f.width,
                         f.width, f.height, f.bitDepth, ActiveMsSsimKernels(), scratch, &values[0]);
}

void PoolMsSsim(const MetricPooling& pooling, int offset, double* values) {
  values[0] = FrameMean(pooling, offset);
  values[1] = MsSsimToDb(values[0]);
}

void PrintMsSsim(const double* values) {
  std::printf("MS-SSIM:%.6f  (%.4f dB) \n", values[0], values[1]);
}

// XPSNR: per frame the weighted squared errors (kept for the pooling), the planes' XPSNR and the
// combined value.

struct XpsnrWork : MetricWork {
  XpsnrScratch scratch;
};

int XpsnrFramesBefore(const ExtraMetrics& extra) { return extra.TemporalOrder(); }

bool MeasureXpsnrFrame(const ExtraMetrics& extra, const MetricFrames& f, MetricWork& work,
                       double* values) {
  XpsnrSettings settings;
  settings.width = f.width;
  settings.height = f.height;
  settings.bitDepth = f.bitDepth;
  settings.temporalOrder = extra.TemporalOrder();
  XpsnrScratch& scratch = static_cast<XpsnrWork&>(work).scratch;
  double* weightedSse = values;
  const bool measured =
      f.bytesPerSample == 1
          ? MeasureXpsnr(settings, f.source, f.decoded, f.previous[0], f.previous[1],
                         ActiveXpsnrKernels(), scratch, weightedSse)
          : MeasureXpsnr16(settings, SamplesOf<uint16_t>(f.source), SamplesOf<uint16_t>(f.decoded),
                           SamplesOf<uint16_t>(f.previous[0]), SamplesOf<uint16_t>(f.previous[1]),
                           ActiveXpsnrKernels(), scratch, weightedSse);
  if (!measured) return false;
  const uint64_t luma = static_cast<uint64_t>(f.width) * static_cast<uint64_t>(f.height);
  const uint64_t samples[3] = {luma, luma / 4, luma / 4};
  for (int plane = 0; plane < 3; ++plane) {
    values[3 + plane] = XpsnrFromWeightedSse(weightedSse[plane], samples[plane], f.bitDepth);
  }
  values[6] = XpsnrCombined(values[3], values[4], values[5]);
  return true;
}

void PoolXpsnr(const MetricPooling& pooling, int offset, double* values) {
  if (pooling.frames->empty()) return;
  const uint64_t luma =
      static_cast<uint64_t>(pooling.width) * static_cast<uint64_t>(pooling.height);
  const uint64_t samples[3] = {luma, luma / 4, luma / 4};
  std::vector<double> weightedSse;
  weightedSse.reserve(pooling.frames->size());
  for (int plane = 0; plane < 3; ++plane) {
    weightedSse.clear();
    for (const metric::PerFrame& frame : *pooling.frames)
      weightedSse.push_back(frame[offset + plane]);
    values[plane] = XpsnrPooled(weightedSse, samples[plane], pooling.bitDepth);
  }
  values[3] = XpsnrCombined(values[0], values[1], values[2]);
}

void PrintXpsnr(const double* values) {
  std::printf("XPSNR Y:%.4f  U:%.4f  V:%.4f  Combined:%.4f \n", values[0], values[1], values[2],
              values[3]);
}

// CIEDE2000 of the frame's colours.

struct CiedeWork : MetricWork {
  Ciede2000Measurer measurer;
};

bool MeasureCiedeFrame(const ExtraMetrics& extra, const MetricFrames& f, MetricWork& work,
                       double* values) {
  Ciede2000Measurer& measurer = static_cast<CiedeWork&>(work).measurer;
  ColourSettings colour = extra.colour;
  colour.bitDepth = f.bitDepth;
  if (!measurer.Prepare(colour)) return false;
  values[0] = f.bytesPerSample == 1
                  ? measurer.Measure(f.width, f.height, f.source, f.decoded)
                  : measurer.Measure16(f.width, f.height, SamplesOf<uint16_t>(f.source),
                                       SamplesOf<uint16_t>(f.decoded));
  return true;
}

void PoolCiede(const MetricPooling& pooling, int offset, double* values) {
  values[0] = FrameMean(pooling, offset);
}

void PrintCiede(const double* values) { std::printf("CIEDE2000:%.4f \n", values[0]); }

// VMAF with one of the published models: per frame the features the model reads (kept for the
// pooling), the frame's score once the next frame's motion is known.

struct VmafWork : MetricWork {
  VmafScratch scratch;
};

// The frame values of a VMAF row, after its score: VIF at four scales, ADM2, motion.
constexpr int kVmafScore = 0;
constexpr int kVmafVif = 1;
constexpr int kVmafAdm2 = 5;
constexpr int kVmafMotion = 6;

int VmafFramesBefore(const ExtraMetrics& /*extra*/) { return 1; }

template <int kRow>
bool MeasureVmafFrame(const ExtraMetrics& extra, const MetricFrames& f, MetricWork& work,
                      double* values) {
  const VmafModel& model = extra.vmafModels[kRow];
  if (f.width < kVmafMinWidth || f.height < kVmafMinHeight || model.features.empty()) {
    return true;  // left not-a-number
  }
  VmafFeatureSettings settings;
  settings.width = f.width;
  settings.height = f.height;
  settings.bitDepth = f.bitDepth;
  // Only the variant the model reads: the NEG model's gain-limited VIF and ADM alone.
  settings.limited = model.Limited();
  settings.standard = !model.Limited();
  settings.vifGainLimit = model.VifGainLimit();
  settings.admGainLimit = model.AdmGainLimit();
  VmafScratch& scratch = static_cast<VmafWork&>(work).scratch;
  VmafFrameFeatures features;
  const bool measured = f.bytesPerSample == 1
                            ? MeasureVmafFeatures(settings, f.source, f.decoded, f.previous[0],
                                                  ActiveVmafKernels(), scratch, &features)
                            : MeasureVmafFeatures16(settings, SamplesOf<uint16_t>(f.source),
                                                    SamplesOf<uint16_t>(f.decoded),
                                                    SamplesOf<uint16_t>(f.previous[0]),
                                                    ActiveVmafKernels(), scratch, &features);
  if (!measured) return false;
  // The values the model reads: the limited variant (each feature at its own limit, 100 where it
  // asks for none) for a model with a limit, else the standard one.
  const bool limited = model.Limited();
  for (int s = 0; s < 4; ++s) {
    values[kVmafVif + s] = limited ? features.vifLimited[s] : features.vif[s];
  }
  values[kVmafAdm2] = limited ? features.adm2Limited : features.adm2;
  values[kVmafMotion] = features.motion;
  return true;
}

template <int kRow>
void FinishVmafFrames(const ExtraMetrics& extra, int /*m*/, std::vector<metric::PerFrame>& frames,
                      int offset) {
  const VmafModel& model = extra.vmafModels[kRow];
  std::vector<double> motion(frames.size());
  for (size_t i = 0; i < frames.size(); ++i) motion[i] = frames[i][offset + kVmafMotion];
  const std::vector<double> motion2 = VmafMotion2(motion);
  for (size_t i = 0; i < frames.size(); ++i) {
    double* values = &frames[i][offset];
    if (model.features.empty() || std::isnan(values[kVmafAdm2])) continue;
    VmafFrameFeatures features;
    // The values kept are those the model reads; VmafPredict takes them from either place.
    for (int s = 0; s < 4; ++s) features.vif[s] = features.vifLimited[s] = values[kVmafVif + s];
    features.adm2 = features.adm2Limited = values[kVmafAdm2];
    values[kVmafScore] = VmafPredict(model, features, motion2[i]);
  }
}

void PoolVmaf(const MetricPooling& pooling, int offset, double* values) {
  values[0] = FrameMean(pooling, offset + kVmafScore);
}

void PrintVmaf(const double* values) { std::printf("VMAF:%.6f \n", values[0]); }
void PrintVmafNeg(const double* values) { std::printf("VMAF NEG:%.6f \n", values[0]); }
void PrintVmaf4k(const double* values) { std::printf("VMAF 4K:%.6f \n", values[0]); }

// PSNR-HVS of the three planes and combined.

bool MeasurePsnrHvsFrame(const ExtraMetrics& /*extra*/, const MetricFrames& f, MetricWork& /*work*/,
                         double* values) {
  PsnrHvsValues v;
  const bool measured =
      f.bytesPerSample == 1
          ? MeasurePsnrHvs(f.source, f.decoded, f.width, f.height, &v)
          : MeasurePsnrHvs16(SamplesOf<uint16_t>(f.source), SamplesOf<uint16_t>(f.decoded), f.width,
                             f.height, f.bitDepth, &v);
  if (!measured) return true;  // too small: left not-a-number
  values[0] = v.y;
  values[1] = v.cb;
  values[2] = v.cr;
  values[3] = v.combined;
  return true;
}

void PoolPsnrHvs(const MetricPooling& pooling, int offset, double* values) {
  for (int k = 0; k < 4; ++k) values[k] = FrameMean(pooling, offset + k);
}

void PrintPsnrHvs(const double* values) {
  std::printf("PSNR-HVS Y:%.4f  Cb:%.4f  Cr:%.4f  Combined:%.4f \n", values[0], values[1],
              values[2], values[3]);
}

struct NoWork : MetricWork {};

constexpr int kVmafRow = metric::IndexOf("vmaf");
constexpr int kVmafNegRow = metric::IndexOf("vmaf-neg");
constexpr int kVmaf4kRow = metric::IndexOf("vmaf-4k");

// One entry per extra metric of the table.
const Measurer kMeasurers[] = {
    {"ms-ssim", nullptr, NewWork<MsSsimWork>, MeasureMsSsimFrame, PoolMsSsim, PrintMsSsim, nullptr},
    {"xpsnr", XpsnrFramesBefore, NewWork<XpsnrWork>, MeasureXpsnrFrame, PoolXpsnr, PrintXpsnr,
     nullptr},
    {"ciede2000", nullptr, NewWork<CiedeWork>, MeasureCiedeFrame, PoolCiede, PrintCiede, nullptr},
    {"vmaf", VmafFramesBefore, NewWork<VmafWork>, MeasureVmafFrame<kVmafRow>, PoolVmaf, PrintVmaf,
     FinishVmafFrames<kVmafRow>},
    {"vmaf-neg", VmafFramesBefore, NewWork<VmafWork>, MeasureVmafFrame<kVmafNegRow>, PoolVmaf,
     PrintVmafNeg, FinishVmafFrames<kVmafNegRow>},
    {"vmaf-4k", VmafFramesBefore, NewWork<VmafWork>, MeasureVmafFrame<kVmaf4kRow>, PoolVmaf,
     PrintVmaf4k, FinishVmafFrames<kVmaf4kRow>},
    {"psnr-hvs", nullptr, NewWork<NoWork>, MeasurePsnrHvsFrame, PoolPsnrHvs, PrintPsnrHvs, nullptr},
};

}  // namespace

const Measurer* MeasurerOf(int m) {
  if (m < 0 || m >= metric::kMetricCount) return nullptr;
  for (const Measurer& measurer : kMeasurers) {
    if (std::strcmp(measurer.name, metric::kMetrics[m].name) == 0) return &measurer;
  }
  return nullptr;
}

}  // namespace quality
