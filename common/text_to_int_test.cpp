/*
 * Checks TextToInt against a table of texts, covering where reading stops and both 32-bit limits.
 */
#include "common/text_to_int.h"

#include <gtest/gtest.h>

TEST(TextToInt, ReadsLeadingNumberLikeAtoiAndSaturates) {
  // The lowest value is written as -2147483647 - 1 because 2147483648 does not fit an int before
  // the minus applies. Many leading zeros must not count as overflow.
  const struct {
    const char* text;
    int32_t value;
  } cases[] = {{"12abc", 12},
               {"  42", 42},
               {"\t-7x", -7},
               {"+5", 5},
               {"", 0},
               {"abc", 0},
               {"-", 0},
               {" - 3", 0},
               {"2147483647", 2147483647},
               {"2147483648", 2147483647},
               {"-2147483648", -2147483647 - 1},
               {"-2147483649", -2147483647 - 1},
               {"99999999999999999999999", 2147483647},
               {"-99999999999999999999999", -2147483647 - 1},
               {"000000000000000000000000012", 12}};
  for (const auto& c : cases) EXPECT_EQ(common::TextToInt(c.text), c.value) << c.text;
  EXPECT_EQ(common::TextToInt(nullptr), 0);
}
