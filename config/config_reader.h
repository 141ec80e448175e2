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
  // Returns false, appending nothing, when the file cannot be read as a well-formed XML document
  // whose root element has a child element (a missing file, an empty one, a malformed one), or
  // when memory runs out while reading it (kOutOfMemoryProblem is then the one problem). The
  // document is streamed: besides the parser's own state, only the cases are held in memory.
  bool Load(std::vector<TestCase>& cases, const std::string& path);

  // The problem kept when memory runs out while a file is read; the file then gives no cases.
  static const char kOutOfMemoryProblem[];

  // Appends the numbers of a ";"-separated value list to values.
  static void ParseValueList(const std::string& text, std::vector<int32_t>& values);

  // Replaces tokens with the pieces of text between occurrences of separator (n separators give
  // n + 1 pieces); leaves tokens as it was when text is empty. An empty separator never occurs.
  static void Split(const std::string& text, const std::string& separator,
                    std::vector<std::string>& tokens);

  // Returns the reasons, one text each, why the last Load appended fewer cases than the file has
  // test elements: a well-formedness error with the XML library's error name, its line and what is
  // wrong ("unreadable XML: Error=XML_ERROR_UNDEFINED_ENTITY ErrorID=11 (0xb) Line number=3:
  // undefined entity &foo;, column 20"), running out of memory, or a refused test element with its
  // position, name, line and what was wrong ("test element 2 <test> at line 7 refused: ..."). Empty
  // when nothing was lost; a missing or empty file loses nothing.
  const std::vector<std::string>& Problems() const { return problems_; }

 private:
  // Does the work of Load; allocation failures leave it as std::bad_alloc.
  bool Read(std::vector<TestCase>& cases, const std::string& path);

  std::vector<std::string> problems_;
};

#endif  // ZRHARNESS_CONFIG_CONFIG_READER_H_
