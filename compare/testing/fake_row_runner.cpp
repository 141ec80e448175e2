#include "compare/testing/fake_row_runner.h"

#include <cstdio>

#include "compare/parallel_row_runner.h"

results::RowResult FakeRowRunner::Result(double fps, double bitrateKbps, double psnr, double ssim) {
  results::RowResult result;
  result.ok = true;
  result.encode.ok = true;
  result.encode.finished = true;
  result.encode.fps = fps;
  result.encode.bitrateKbps = bitrateKbps;
  result.quality.ok = true;
  result.quality.psnr[0] = psnr;
  result.quality.ssim[0] = ssim;
  return result;
}

void FakeRowRunner::Run(compare::RowSource& source, const compare::RowStart& onStart,
                        const compare::RowSink& sink) {
  compare::RowTicket ticket;
  while (source.Next(&ticket)) {
    onStart(ticket);
    config::TestCase rowCase = ticket.rowCase;
    if (givesOwnFileNames) compare::RowFileNames(rowCase, ticket.fileName, ticket.rowNumber);
    seen.push_back(rowCase);
    tickets.push_back(ticket);
    std::printf("fake row %s\n", rowCase.inputFile.c_str());
    const size_t row = seen.size() - 1;
    const results::RowResult result = script.empty()        ? Result(50.0, 1000.0, 40.0, 0.99)
                                      : row < script.size() ? script[row]
                                                            : script.back();
    encode::StoreMeasurements(result.encode, rowCase);
    sink(ticket, rowCase, result);
  }
}
