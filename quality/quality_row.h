// The quality measurement of one row: decodes the row's bitstream with ffmpeg into the case's
// decode file, compares that with the source frame by frame (PsnrSsim), prints the per-plane and
// global results and returns them, with the values of every frame, as a plain record. It uses
// nothing but the case it is given.
#ifndef ZRHARNESS_QUALITY_QUALITY_ROW_H_
#define ZRHARNESS_QUALITY_QUALITY_ROW_H_

#include <cstdint>
#include <string>
#include <vector>

#include "config/test_case.h"
#include "quality/psnr_ssim.h"

struct QualityResult {
  bool ok = false;     // the decoder ran and ended well, and at least one frame pair was measured
  std::string reason;  // why not ok; empty when ok
  int32_t framesDecoded = 0;              // whole frames in the decode file
  int32_t framesCompared = 0;             // frame pairs measured (up to the shorter file)
  double psnr[3] = {}, ssim[3] = {};      // Y, U, V: means of the per-frame values
  double globalPsnr = 0, globalSsim = 0;  // (4 Y + U + V) / 6 of the means
  double pooledPsnr[3] = {};              // PSNR of the squared error summed over all frames
  std::vector<FrameQuality> frames;       // per-frame values, frame order
};

// Decodes testCase.outputFile into testCase.decodeFile, measures it against testCase.inputFile
// and prints the decoder's command line and the two result lines.
QualityResult MeasureRowQuality(const TestCase& testCase);

// Returns value as the result tables show it ("%.6f").
std::string QualityText(double value);

#endif  // ZRHARNESS_QUALITY_QUALITY_ROW_H_
