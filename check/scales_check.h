// What -check says about a case's scales (docs/hull.md): the reader refuses a text it cannot
// read; these are the cases whose scales it read but whose clip cannot be scaled.
#ifndef ZRHARNESS_CHECK_SCALES_CHECK_H_
#define ZRHARNESS_CHECK_SCALES_CHECK_H_

#include <vector>

#include "check/config_check.h"
#include "config/test_case.h"
#include "encode/clip.h"

namespace check {

// Returns the findings of testCase (as the run reads it: a Y4M header's size filled in) on its
// described clip: a problem when scales other than 1 meet a Y4M clip, a sample format other than
// 8-bit 4:2:0 or a case without width and height; a note per scale that leaves fewer than 64
// lines or columns (most encoders refuse such pictures or code them poorly).
std::vector<CheckFinding> ScalesFindings(const config::TestCase& testCase,
                                         const encode::Clip& described);

}  // namespace check

#endif  // ZRHARNESS_CHECK_SCALES_CHECK_H_
