#include "config/test_case.h"

void TestCase::Reset() { *this = TestCase(); }
