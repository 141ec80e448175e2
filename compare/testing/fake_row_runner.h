// A RowRunner for the tests of the batch's own logic (row order, the case of each row, the
// result files, messages): it runs no encoder and no decoder, but hands each row the result its
// script gives and logs the case it was asked to run.
#ifndef ZRHARNESS_COMPARE_TESTING_FAKE_ROW_RUNNER_H_
#define ZRHARNESS_COMPARE_TESTING_FAKE_ROW_RUNNER_H_

#include <vector>

#include "compare/row.h"
#include "config/test_case.h"

class FakeRowRunner : public compare::RowRunner {
 public:
  // Returns a result whose encode run finished with fps and bitrateKbps and whose measurement
  // gave the luma PSNR and SSIM.
  static results::RowResult Result(double fps, double bitrateKbps, double psnr, double ssim);

  // Prints "fake row INPUT" for each row, stores the scripted measurements into the row's case
  // and hands both to sink.
  void Run(compare::RowSource& source, const compare::RowStart& onStart,
           const compare::RowSink& sink) override;

  // Gives each row its own file names (RowFileNames), as the runner of rows at once does.
  bool givesOwnFileNames = false;

  // The result of row k (0-based, counted over the runner's life); rows beyond the list take the
  // last entry, an empty list Result(50, 1000, 40, 0.99).
  std::vector<results::RowResult> script;
  // The case of every row run, before the measurements were stored, in run order.
  std::vector<config::TestCase> seen;
  // The ticket of every row run, in run order.
  std::vector<compare::RowTicket> tickets;
};

#endif  // ZRHARNESS_COMPARE_TESTING_FAKE_ROW_RUNNER_H_
