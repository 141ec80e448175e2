// Compares two raw YUV 4:2:0 files with PsnrSsim::Calculate and prints the results the way the
// quality measurement does: one process per comparison, so a timing covers reading both files.
// Usage: psnr_ssim_bench WIDTH HEIGHT SOURCE DECODED [WORKERS [PIXFMT [METRICS]]]
// (WORKERS 0 or none: the default; PIXFMT an FFmpeg name such as yuv420p10le, none: yuv420p;
// METRICS the extra metrics, e.g. "all" or "ms-ssim,xpsnr"; the VMAF models are read as a row
// reads them: from $ZR_VMAF_MODELS, then libvmaf's install folders)
#include <cstdio>
#include <cstdlib>
#include <string>

#include "config/test_case.h"
#include "quality/psnr_ssim.h"
#include "results/vmaf_model_file.h"

int main(int argc, char** argv) {
  if (argc < 5 || argc > 8) {
    std::fprintf(stderr, "usage: %s WIDTH HEIGHT SOURCE DECODED [WORKERS [PIXFMT [METRICS]]]\n",
                 argv[0]);
    return 2;
  }
  quality::PsnrSsim psnrSsim;
  if (argc >= 6) psnrSsim.SetWorkers(std::atoi(argv[5]));
  if (argc >= 7) {
    const FrameFormat* format = FindFrameFormat(argv[6]);
    if (format == nullptr) {
      std::fprintf(stderr, "unknown PIXFMT %s; the formats are %s\n", argv[6],
                   FrameFormatNames().c_str());
      return 2;
    }
    psnrSsim.SetFormat(*format);
  }
  quality::ExtraMetrics extra;
  if (argc == 8) {
    const std::string why = metric::ParseNames(argv[7], &extra.metrics);
    if (!why.empty()) {
      std::fprintf(stderr, "%s\n", why.c_str());
      return 2;
    }
    config::TestCase asked;
    asked.metrics = argv[7];
    const std::string models = results::LoadCaseModels(asked, extra.vmafModels);
    if (!models.empty()) {
      std::fprintf(stderr, "%s\n", models.c_str());
      return 2;
    }
    psnrSsim.SetExtraMetrics(extra);
  }
  psnrSsim.Calculate(std::atoi(argv[1]), std::atoi(argv[2]), argv[3], argv[4]);
  const double* psnr = psnrSsim.GetPsnr();
  const double* ssim = psnrSsim.GetSsim();
  std::printf("PSNR Y:%.4f  U:%.4f  V:%.4f  Global:%.4f \n", psnr[0], psnr[1], psnr[2],
              psnrSsim.GetGlobalPsnr());
  std::printf("SSIM Y:%.5f  U:%.5f  V:%.5f  Global:%.5f \n", ssim[0], ssim[1], ssim[2],
              psnrSsim.GetGlobalSsim());
  for (int m = 0; m < metric::kMetricCount; ++m) {
    const quality::Measurer* measurer = quality::MeasurerOf(m);
    if ((extra.metrics & metric::kMetrics[m].bit) == 0 || measurer == nullptr) continue;
    measurer->print(&psnrSsim.GetExtraValues()[metric::RowValueOffset(m)]);
  }
  psnrSsim.Close();
  return 0;
}
