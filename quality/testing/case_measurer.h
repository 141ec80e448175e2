// Test helper: the quality measurement driven the way the batch drives it, on one test case,
// handing back the luma PSNR and SSIM as the table's texts. Keeps the tests of the measurement
// free of compare/, which sits above quality/.
#ifndef ZRHARNESS_QUALITY_TESTING_CASE_MEASURER_H_
#define ZRHARNESS_QUALITY_TESTING_CASE_MEASURER_H_

#include <string>

#include "config/test_case.h"
#include "quality/quality_row.h"

struct CaseMeasurer {
  // Decodes and measures testCase; psnrText and ssimText receive the luma values ("%.6f").
  void MeasureQuality(std::string& psnrText, std::string& ssimText) {
    last = quality::MeasureRowQuality(testCase);
    psnrText = quality::QualityText(last.psnr[0]);
    ssimText = quality::QualityText(last.ssim[0]);
  }

  config::TestCase testCase;
  quality::QualityResult last;  // what the last measurement returned
};

#endif  // ZRHARNESS_QUALITY_TESTING_CASE_MEASURER_H_
