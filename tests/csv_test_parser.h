// An RFC 4180 reader for the tests of the result tables: it splits a table the way a spreadsheet
// or a CSV library would, so a test can count the columns a reader of our files sees. Test code
// only; header-only so unit and end-to-end tests share it.
#ifndef ZRHARNESS_TESTS_CSV_TEST_PARSER_H_
#define ZRHARNESS_TESTS_CSV_TEST_PARSER_H_

#include <string>
#include <vector>

namespace csv_test {

// Returns the records of text, each a list of fields; a field in double quotes may hold commas,
// line breaks and doubled quotes. Every line break outside quotes ends a record, so an empty
// line gives a record with one empty field.
inline std::vector<std::vector<std::string>> Parse(const std::string& text) {
  std::vector<std::vector<std::string>> records(1, std::vector<std::string>(1));
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    std::string& field = records.back().back();
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"' && field.empty()) {
      quoted = true;
    } else if (c == ',') {
      records.back().emplace_back();
    } else if (c == '\n') {
      records.emplace_back(1);
    } else {
      field += c;
    }
  }
  return records;
}

}  // namespace csv_test

#endif  // ZRHARNESS_TESTS_CSV_TEST_PARSER_H_
