// Lenient text-to-integer conversion, as the C runtime's atoi reads text: leading white space, an
// optional sign, then decimal digits up to the first other character; no digits give 0. Unlike
// atoi it has no undefined behaviour: values beyond the 32-bit range saturate to its nearest limit.
#ifndef ZRHARNESS_COMMON_TEXT_TO_INT_H_
#define ZRHARNESS_COMMON_TEXT_TO_INT_H_

#include <cstdint>
#include <limits>

namespace common {

inline int32_t TextToInt(const char* text) {
  if (text == nullptr) return 0;
  const char* p = text;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  // Accumulate in 64 bits and stop growing once past the 32-bit range.
  const int64_t limit = static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1;
  int64_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    if (value <= limit) value = value * 10 + (*p - '0');
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

}  // namespace common

#endif  // ZRHARNESS_COMMON_TEXT_TO_INT_H_
