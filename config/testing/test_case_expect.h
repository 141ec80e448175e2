// Test helper of the config unit tests: compares two TestCase records field by field, both text
// buffers whole, so a test names the field that differs.
#ifndef ZRHARNESS_CONFIG_TESTING_TEST_CASE_EXPECT_H_
#define ZRHARNESS_CONFIG_TESTING_TEST_CASE_EXPECT_H_

#include "config/test_case.h"

// Records a test failure for every field of actual that differs from expected.
void ExpectSameTestCase(const config::TestCase& actual, const config::TestCase& expected);

#endif  // ZRHARNESS_CONFIG_TESTING_TEST_CASE_EXPECT_H_
