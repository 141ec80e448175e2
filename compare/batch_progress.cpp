#include "compare/batch_progress.h"

#include <utility>

BatchProgress::BatchProgress(std::FILE* out, bool enabled, std::string fileName, int rowCount)
    : out_(out), enabled_(enabled), fileName_(std::move(fileName)), rowCount_(rowCount) {}

void BatchProgress::StartRow(int row, int caseNumber, int caseCount, const char* kind, int value) {
  if (!enabled_) return;
  // What the row has printed so far goes out first, so the two streams interleave in order on a
  // shared terminal.
  std::fflush(stdout);
  std::fprintf(out_, "[compare] %s: case %d of %d, %s %d: row %d of %d\n", fileName_.c_str(),
               caseNumber, caseCount, kind, value, row, rowCount_);
  std::fflush(out_);
}
