#include "results/csv_field.h"

#include <gtest/gtest.h>

using namespace results;

namespace {

struct FieldCase {
  std::string text;
  std::string written;
};

TEST(CsvField, QuotesOnlyFieldsWithCommaQuoteOrLineBreak) {
  const std::vector<FieldCase> cases = {
      {"", ""},
      {"clip.yuv", "clip.yuv"},
      {"preset=fast tune=psnr", "preset=fast tune=psnr"},
      {"a;b:c|d\te' x", "a;b:c|d\te' x"},
      {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
      {"a,b", "\"a,b\""},
      {",", "\",\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"\"", "\"\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\rhere", "\"cr\rhere\""},
      {"x264-params=ref=2,bframes=3 \"q\"", "\"x264-params=ref=2,bframes=3 \"\"q\"\"\""},
  };
  for (const FieldCase& c : cases) EXPECT_EQ(CsvField(c.text), c.written) << c.text;
}

}  // namespace
