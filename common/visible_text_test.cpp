/*
 * Checks the escapes VisibleText writes, and the bytes it keeps, by exact comparison.
 */
#include "common/visible_text.h"

#include <gtest/gtest.h>

#include <string>

TEST(VisibleText, EscapesWhatPrintsNothingAndKeepsTheRest) {
  const struct {
    // A std::string, not a pointer, so that the row with an embedded NUL keeps all three of its
    // characters.
    std::string text;
    const char* shown;
  } cases[] = {{"C420jpeg\r", "C420jpeg\\r"},
               {"a\tb\nc", "a\\tb\\nc"},
               {std::string("x\0y", 3), "x\\x00y"},
               {"\x1b[31m", "\\x1B[31m"},
               {"\x7f", "\\x7F"},
               {"back\\slash", "back\\\\slash"},
               {"30000/1001", "30000/1001"},
               {"caf\xc3\xa9", "caf\xc3\xa9"},
               {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(common::VisibleText(c.text), c.shown) << c.shown;
  EXPECT_EQ(common::VisibleText("caf\xc3\xa9\r", true), "caf\\xC3\\xA9\\r");
}
