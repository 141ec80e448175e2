// Compares two raw YUV 4:2:0 files with PsnrSsim::Calculate and prints the results the way the
// quality measurement does: one process per comparison, so a timing covers reading both files.
// Usage: psnr_ssim_bench WIDTH HEIGHT SOURCE DECODED [WORKERS]   (WORKERS 0 or none: the default)
#include <cstdio>
#include <cstdlib>

#include "quality/psnr_ssim.h"

int main(int argc, char** argv) {
  if (argc != 5 && argc != 6) {
    std::fprintf(stderr, "usage: %s WIDTH HEIGHT SOURCE DECODED [WORKERS]\n", argv[0]);
    return 2;
  }
  PsnrSsim psnrSsim;
  if (argc == 6) psnrSsim.SetWorkers(std::atoi(argv[5]));
  psnrSsim.Calculate(std::atoi(argv[1]), std::atoi(argv[2]), argv[3], argv[4]);
  const double* psnr = psnrSsim.GetPsnr();
  const double* ssim = psnrSsim.GetSsim();
  std::printf("PSNR Y:%.4f  U:%.4f  V:%.4f  Global:%.4f \n", psnr[0], psnr[1], psnr[2],
              psnrSsim.GetGlobalPsnr());
  std::printf("SSIM Y:%.5f  U:%.5f  V:%.5f  Global:%.5f \n", ssim[0], ssim[1], ssim[2],
              psnrSsim.GetGlobalSsim());
  psnrSsim.Close();
  return 0;
}
