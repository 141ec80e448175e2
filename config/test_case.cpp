#include "config/test_case.h"

namespace config {

void TestCase::Reset() { *this = TestCase(); }

}  // namespace config
