// Writing and reading the records of results/record_schema.h as JSON: the one place that decides
// how each kind of value is spelled (the policy in docs/results.md), used by every JSON file of
// results/. Only results/ includes this header: the JSON library stays behind it.
//
// Numbers: a finite double is a JSON number with the fewest digits that read back to the same
// double; the values JSON has no number for are the strings "inf", "-inf", "nan" and "-nan" (a
// not-a-number whose sign bit is set, which printf spells so), the four spellings the console and
// the tables print. Texts: a text that is UTF-8 is a JSON string; any other text is the object
// {"hex": "..."} with its bytes in hexadecimal, so every byte comes back.
#ifndef ZRHARNESS_RESULTS_JSON_FIELDS_H_
#define ZRHARNESS_RESULTS_JSON_FIELDS_H_

#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "results/record_schema.h"
#include "results/sidecar_row.h"

namespace results {

struct RowReport;  // results/row_record.h

// Keys keep the order the tables list them in (the library's plain type would sort them).
using Json = nlohmann::ordered_json;

Json NumberJson(double value);
// Reads a JSON number or one of the four strings; false for anything else.
bool NumberFromJson(const Json& value, double* out);
Json TextJson(const std::string& text);
// Reads a JSON string or a {"hex": ...} object; false for anything else.
bool TextFromJson(const Json& value, std::string* out);
// Returns whether text is well-formed UTF-8 (no overlong forms, surrogates or values beyond
// U+10FFFF), which is what a JSON string can carry unchanged.
bool IsUtf8(const std::string& text);

// Returns document as compact text on one line. Never throws: every text went through TextJson.
std::string DumpJson(const Json& document);

// Returns the member of object at the dotted key, or nullptr when a step is missing.
const Json* FindKey(const Json& object, const char* key);

// Writes value into object at the dotted key, making the objects on the way.
void PutValue(Json& object, const char* key, Slot slot);

// Writes the fields of table with use set in mask into object.
template <typename Record>
void PutFields(Json& object, const std::vector<Field<Record>>& table, unsigned mask,
               const Record& record) {
  // The slot of a field names the member; the record is only read.
  Record& members = const_cast<Record&>(record);
  for (const Field<Record>& field : table) {
    if ((field.use & mask) != 0) PutValue(object, field.key, field.slot(members));
  }
}

// Reads fields into records, remembering the first problem ("PATH is missing", "PATH is not a
// number", ...; PATH the dotted name from the document's top) and skipping every read after it.
// A strict reader wants every field; a lenient one (a sidecar that an older harness or another
// program wrote) takes a missing (or null) field as absent and leaves its member as it was. Both
// remember which fields they read (Has).
class FieldReader {
 public:
  explicit FieldReader(bool lenient) : lenient_(lenient) {}

  bool ok() const { return error_.empty(); }
  // The first problem: "PATH WHAT" ("case.width is not a whole number").
  const std::string& error() const { return error_; }
  // The same as "field \"PATH\" WHAT", for messages where the path alone reads as a word.
  std::string QuotedError() const { return "field \"" + errorField_ + "\" " + errorWhat_; }
  // Whether the field named path (dotted, from the top) was present and read.
  bool Has(const std::string& path) const { return ok() && present_.count(path) != 0; }
  const std::set<std::string>& held() const { return present_; }

  // Reads the fields of table with use set in mask from object; prefix names object ("case.").
  template <typename Record>
  void Get(const Json& object, const std::vector<Field<Record>>& table, unsigned mask,
           const std::string& prefix, Record* record) {
    for (const Field<Record>& field : table) {
      if ((field.use & mask) == 0) continue;
      Member(object, field.key, prefix, field.slot(*record));
      if (!ok()) return;
    }
  }

  // Reads the member of object at key (dotted) into slot.
  void Member(const Json& object, const char* key, const std::string& prefix, Slot slot);
  // Reads one value into slot; name is its path for messages.
  void Value(const Json& value, Slot slot, const std::string& name);
  // Remembers the first problem; always returns false.
  bool Fail(const std::string& name, const std::string& what);

 private:
  bool lenient_;
  std::string error_;
  std::string errorField_, errorWhat_;
  std::set<std::string> present_;
};

// Reads one row object of a sidecar (ParseSidecarRow in results/sidecar_row.h, on a parsed
// document).
bool ReadSidecarRow(const Json& row, SidecarRow* out, std::string* problem);

// Reads a row report (ParseRowReport in results/row_record.h, on a parsed document).
bool ReadRowReport(const Json& document, RowReport* report, std::string* reason);

}  // namespace results

#endif  // ZRHARNESS_RESULTS_JSON_FIELDS_H_
