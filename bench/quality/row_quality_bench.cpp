// A row's whole decode step as the row runs it (MeasureRowQuality: the decoder started on the
// decode file the row makes, the measurement reading it as it is written), one process per run,
// so a timing covers the decoder, the file and the measurement together.
// Usage: row_quality_bench WIDTH HEIGHT SOURCE BITSTREAM DECODE FRAMES [ROWS_AT_ONCE]
// (ROWS_AT_ONCE: the measurement takes the share of the processors a row of so many at once
// takes; 1 or none: all of them, up to its default).
#include <cstdio>
#include <cstdlib>

#include "config/test_case.h"
#include "quality/quality_row.h"

int main(int argc, char** argv) {
  if (argc < 7 || argc > 8) {
    std::fprintf(stderr, "usage: %s WIDTH HEIGHT SOURCE BITSTREAM DECODE FRAMES [ROWS_AT_ONCE]\n",
                 argv[0]);
    return 2;
  }
  config::TestCase testCase;
  testCase.width = std::atoi(argv[1]);
  testCase.height = std::atoi(argv[2]);
  testCase.inputFile = argv[3];
  testCase.outputFile = argv[4];
  testCase.decodeFile = argv[5];
  testCase.fps = 30;
  const int frames = std::atoi(argv[6]);
  testCase.frameCount = frames;
  const int rowsAtOnce = argc == 8 ? std::atoi(argv[7]) : 1;
  const quality::QualityResult result = quality::MeasureRowQuality(testCase, frames, rowsAtOnce);
  if (!result.ok) {
    std::fprintf(stderr, "%s\n", result.reason.c_str());
    return 1;
  }
  return 0;
}
