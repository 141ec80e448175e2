// The down-scaled clips of a -compare batch (a case's scales, docs/hull.md): each made once per
// batch, beside its clip and named by its size (config::ScaledClipPath), before the rows that
// encode it run, and kept for later batches. A stamp beside it (PATH.source) records the source's
// size, time and SHA-256 it was made from and the scaling; a later batch reuses the clip while
// both still match, and makes it anew otherwise. What is made or reused is said on the console.
#ifndef ZRHARNESS_COMPARE_SCALED_CLIPS_H_
#define ZRHARNESS_COMPARE_SCALED_CLIPS_H_

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "config/scales.h"
#include "config/test_case.h"
#include "results/row_result.h"

namespace compare {

// Makes one down-scaled clip; "" or why not. A job without a target only loads the scaler. The
// driver hands over convert's MakeScaledClip.
using ClipScaler = std::function<std::string(const config::ScaledClipJob& job)>;

class ScaledClips {
 public:
  explicit ScaledClips(ClipScaler scaler) : scaler_(std::move(scaler)) {}

  // Makes or reuses the down-scaled clip of every row of rows with a scale other than 1 whose
  // clip this batch has not met at that size yet. A clip that cannot be made is said (its rows
  // then fail on the missing input) and not tried again in this batch.
  // Rows of a clip in skip (one whose lock another run holds) are passed over: its folder is
  // that run's to write in.
  void Prepare(const std::vector<config::TestCase>& cases,
               const std::vector<results::RowPlan>& rows, const std::set<std::string>& skip);

 private:
  void MakeOrReuse(const config::TestCase& parsed, const results::RowPlan& row,
                   const std::string& target);

  ClipScaler scaler_;
  std::set<std::string> met_;  // targets made, reused or refused in this batch
  bool loaded_ = false;        // the scaler was asked to load
};

}  // namespace compare

#endif  // ZRHARNESS_COMPARE_SCALED_CLIPS_H_
