// Test helper: the encode run driven the way the batch drives it, on one test case that the run
// reads and that receives the two measurements of a finished run. Keeps the tests of the encode
// run free of compare/, which sits above encode/.
#ifndef ZRHARNESS_ENCODE_TESTING_CASE_ENCODER_H_
#define ZRHARNESS_ENCODE_TESTING_CASE_ENCODER_H_

#include <string>

#include "config/test_case.h"
#include "encode/encode_row.h"
#include "encode/out_stream.h"

struct CaseEncoder {
  // Encodes inputPath into the file outputPath.
  void Encode(const std::string& inputPath, const std::string& outputPath) {
    last = encode::RunEncodeToFile(testCase, inputPath, outputPath);
    encode::StoreMeasurements(last, testCase);
  }
  // Encodes inputPath into out.
  void EncodeToStream(const std::string& inputPath, encode::ZrOutStream& out) {
    last = encode::RunEncode(testCase, inputPath, out);
    encode::StoreMeasurements(last, testCase);
  }

  config::TestCase testCase;
  encode::EncodeResult last;  // what the last run returned
};

#endif  // ZRHARNESS_ENCODE_TESTING_CASE_ENCODER_H_
