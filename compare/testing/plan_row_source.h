// A RowSource for runner tests: hands out the rows of a list of cases (PlanRows), each with the
// cost and memory given (by row; the last entry for the rows beyond, 1 when none), and counts how
// far ahead of the reports a runner asks. The tests call Reported once per row sunk.
#ifndef ZRHARNESS_COMPARE_TESTING_PLAN_ROW_SOURCE_H_
#define ZRHARNESS_COMPARE_TESTING_PLAN_ROW_SOURCE_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "compare/row.h"
#include "config/test_case.h"

class PlanRowSource : public compare::RowSource {
 public:
  explicit PlanRowSource(std::vector<config::TestCase> cases, std::vector<double> costs = {},
                         std::vector<uint64_t> memory = {})
      : cases_(std::move(cases)),
        rows_(compare::PlanRows(cases_)),
        costs_(std::move(costs)),
        memory_(std::move(memory)) {}

  bool Next(compare::RowTicket* ticket) override {
    if (next_ >= rows_.size()) return false;
    const size_t k = next_++;
    ticket->id = k;
    ticket->rowCase = compare::RowCase(cases_[rows_[k].caseIndex], rows_[k]);
    ticket->row = rows_[k];
    ticket->fileName = "t.xml";
    ticket->rowNumber = k + 1;
    ticket->cost = costs_.empty() ? 1 : k < costs_.size() ? costs_[k] : costs_.back();
    ticket->memoryBytes = memory_.empty() ? 1 : k < memory_.size() ? memory_[k] : memory_.back();
    mostAhead = std::max(mostAhead, next_ - reported);
    return true;
  }
  void Reported() { ++reported; }

  size_t reported = 0;
  size_t mostAhead = 0;  // the most rows handed out and not yet reported

 private:
  std::vector<config::TestCase> cases_;
  std::vector<results::RowPlan> rows_;
  std::vector<double> costs_;
  std::vector<uint64_t> memory_;
  size_t next_ = 0;
};

#endif  // ZRHARNESS_COMPARE_TESTING_PLAN_ROW_SOURCE_H_
