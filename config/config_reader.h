// ConfigReader turns one XML test description into TestCase records, one per test element (every
// child element of the root), in document order. It prints nothing; why a file gave fewer cases
// than it has test elements is kept in Problems() for the caller to report.
#ifndef ZRHARNESS_CONFIG_CONFIG_READER_H_
#define ZRHARNESS_CONFIG_CONFIG_READER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "config/test_case.h"

class ConfigReader {
 public:
  // Appends one TestCase per test element of the file at path behind what cases already holds.
  // Returns false, appending nothing, when the file cannot be read as a document with a root
  // element that has a child element (a missing file, an empty one, an XML syntax error).
  bool Load(std::vector<TestCase>& cases, const std::string& path);

  // Appends the numbers of a ";"-separated value list to values.
  static void ParseValueList(const std::string& text, std::vector<int32_t>& values);

  // Replaces tokens with the pieces of text between occurrences of separator (n separators give
  // n + 1 pieces); leaves tokens as it was when text is empty. An empty separator never occurs.
  static void Split(const std::string& text, const std::string& separator,
                    std::vector<std::string>& tokens);

  // Returns the reasons, one text each, why the last Load appended fewer cases than the file has
  // test elements: the XML library's error text with its line number ("unreadable XML: ..."), or a
  // refused test element with its position, name, line and what was wrong ("test element 2 <test>
  // at line 7 refused: ..."). Empty when nothing was lost; a missing or empty file loses nothing.
  const std::vector<std::string>& Problems() const { return problems_; }

 private:
  std::vector<std::string> problems_;
};

#endif  // ZRHARNESS_CONFIG_CONFIG_READER_H_
