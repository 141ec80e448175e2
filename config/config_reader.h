// ConfigReader turns one XML test description into TestCase records, one per test element (every
// child element of the root), in document order. It prints nothing; why a file gave fewer cases
// than it has test elements is kept in Problems() for the caller to report, and what it read but
// what was probably not meant (an unknown name, a list with another separator) in Warnings().
#ifndef ZRHARNESS_CONFIG_CONFIG_READER_H_
#define ZRHARNESS_CONFIG_CONFIG_READER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "config/test_case.h"

namespace config {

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

  // Something the last Load read as the reading rules say, though it is probably not what the
  // author meant; it changed nothing that was loaded.
  struct Warning {
    unsigned long line;  // of the element concerned; 0 for the whole file
    std::string text;    // what is wrong and what to do
  };
  // At most this many warnings of the elements are kept per file; one more then says how many
  // were left out.
  static constexpr size_t kMaxWarnings = 100;
  // Returns the warnings of the last Load, in document order: an unknown attribute or child
  // element (with the nearest known name), a rate-point element without "value", a value list
  // piece that is not one integer ("22,27" is read as 22), a number attribute with other
  // characters, an 8-bit encoding that is not converted to UTF-8. Empty when the file was refused.
  const std::vector<Warning>& Warnings() const { return warnings_; }
  // Returns the line of the test element of each case the last Load appended, in order.
  const std::vector<unsigned long>& CaseLines() const { return caseLines_; }

  // Returns the known name nearest to name ("framecount" gives "frameCount", "QPIslice" gives
  // "QPISlice"): one equal but for letter case first, else the one fewest edits away when that is
  // at most two edits and less than half its length; "" when none is near.
  static std::string NearestName(const std::string& name, const std::vector<std::string>& known);

 private:
  // Does the work of Load; allocation failures leave it as std::bad_alloc.
  bool Read(std::vector<TestCase>& cases, const std::string& path);

  std::vector<std::string> problems_;
  std::vector<Warning> warnings_;
  std::vector<unsigned long> caseLines_;
};

}  // namespace config

#endif  // ZRHARNESS_CONFIG_CONFIG_READER_H_
