/*
 * Turns the request and the report of one row into JSON text or files and back. A writer starts
 * from a head holding version and kind, adds fields through shared tables and passes the text to
 * WriteText. A reader goes the other way: text, check of version and kind, then one FieldReader
 * running the same tables into a local record, which reaches the caller only when no read failed.
 * Writer and reader must nest each table under the same key, so a change to one side needs its
 * match on the other.
 */
#include "results/row_record.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "platform/files.h"
#include "results/json_fields.h"
#include "results/record_schema.h"

namespace results {

namespace {

// Head writes this number and both readers compare against it, so raising it makes records with
// the former number refused.
constexpr int kRecordVersion = 1;
// The kinds serve twice: as the value stored under "kind" and as words in the reasons, as in "is
// no row request of version 1".
constexpr char kRequestKind[] = "row request";
constexpr char kReportKind[] = "row report";

// The request's and report's own fields, beside those of the records they carry.
const std::vector<Field<RowRequest>>& RequestFields() {
  // Built once, on the first call. An entry pairs a name with the address of a member, so the one
  // table drives both writing and reading.
  static const std::vector<Field<RowRequest>> fields = {
      {"encoderThreads", kInRowFiles, [](RowRequest& r) { return SlotOf(&r.encoderThreads); }},
      {"rowsAtOnce", kInRowFiles, [](RowRequest& r) { return SlotOf(&r.rowsAtOnce); }},
  };
  return fields;
}

const std::vector<Field<RowReport>>& ReportFields() {
  static const std::vector<Field<RowReport>> fields = {
      {"measuredFps", kInRowFiles, [](RowReport& r) { return SlotOf(&r.measuredFps); }},
      {"measuredBitrate", kInRowFiles, [](RowReport& r) { return SlotOf(&r.measuredBitrate); }},
  };
  return fields;
}

// Pairs that begin with a string make the JSON library build an object here, not an array of
// arrays.
Json Head(const char* kind) { return Json{{"version", kRecordVersion}, {"kind", kind}}; }

// Parses text as a record of kind; false with the reason otherwise.
bool ParseRecord(const std::string& text, const char* kind, Json* document, std::string* reason) {
  *document = Json::parse(text, nullptr, false);
  // With false as its third argument, parse returns a discarded value for malformed text rather
  // than throwing. Valid JSON that is an array or a bare number is refused here too.
  if (document->is_discarded() || !document->is_object()) {
    *reason = std::string("is no JSON ") + kind;
    return false;
  }
  const Json* version = FindKey(*document, "version");
  const Json* recordKind = FindKey(*document, "kind");
  // The null checks must come before the comparisons that dereference. A version stored as the
  // text "1" is unequal to the number 1 and is refused.
  if (version == nullptr || *version != kRecordVersion || recordKind == nullptr ||
      *recordKind != kind) {
    *reason = std::string("is no ") + kind + " of version " + std::to_string(kRecordVersion);
    return false;
  }
  return true;
}

// Reads the object at key of document through reader, as a whole: a missing object is named.
template <typename Record>
void GetObject(FieldReader& in, const Json& document, const char* key,
               const std::vector<Field<Record>>& table, Record* record) {
  // After an earlier failure nothing more is read, so the reason stays that of the first problem.
  if (!in.ok()) return;
  const Json* object = FindKey(document, key);
  if (object == nullptr || !object->is_object()) {
    in.Fail(key, object == nullptr ? "is missing" : "is not an object");
    return;
  }
  // The key becomes the prefix of the names in reasons: "width" inside "case" is reported as
  // "case.width".
  in.Get(*object, table, kInRowFiles, std::string(key) + ".", record);
}

bool WriteText(const std::string& path, const std::string& text, std::string* reason) {
  std::string why;
  std::FILE* file = platform::CreateFreshFile(path, &why);
  if (file == nullptr) {
    *reason = "cannot create " + path + ": " + why;
    return false;
  }
  // Cleared so that a value left by an earlier call is not taken for the cause of a failed write.
  errno = 0;
  // The flush pushes buffered bytes out now, so an error such as a full disk shows up while its
  // errno can still be saved. Empty text passes, as 0 of 0 bytes are written.
  const bool written =
      std::fwrite(text.data(), 1, text.size(), file) == text.size() && std::fflush(file) == 0;
  // Saved before fclose, which may change errno. If only the close fails, this is 0 and the reason
  // falls back to the text of EIO.
  const int writeError = errno;
  // Closed whether or not the write succeeded, so the handle is released on both paths.
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    *reason = "cannot write " + path + ": " + std::strerror(writeError != 0 ? writeError : EIO);
    return false;
  }
  return true;
}

bool ReadText(const std::string& path, std::string* text, std::string* reason) {
  std::string why;
  std::FILE* file = platform::OpenRegularFileForReading(path, &why);
  if (file == nullptr) {
    *reason = "cannot read " + path + ": " + why;
    return false;
  }
  char buffer[65536];
  // Appending by count keeps zero bytes in the data. A return of 0 ends the loop at the end of the
  // file and on an error alike.
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text->append(buffer, got);
  // Tells an error from the end of the file; it has to be asked before fclose ends the stream's
  // life.
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) {
    *reason = "cannot read " + path;
    return false;
  }
  return true;
}

// Returns reason about a record read from path, naming the path: "PATH is no JSON row report",
// "PATH: field "x" is missing".
std::string WithPath(const std::string& path, const std::string& reason) {
  return path + (reason.compare(0, 3, "is ") == 0 ? " " : ": ") + reason;
}

}  // namespace

std::string RowRequestJson(const RowRequest& request) {
  Json document = results::Head(results::kRequestKind);
  // The case and its rate point share the one object "case", so the names in CaseFields and
  // PlanFields must not collide.
  Json testCase = Json::object();
  results::PutFields(testCase, results::CaseFields(), results::kInRowFiles, request.rowCase);
  results::PutFields(testCase, results::PlanFields(), results::kInRowFiles, request.row);
  document["case"] = std::move(testCase);
  results::PutFields(document, results::RequestFields(), results::kInRowFiles, request);
  return results::DumpJson(document);
}

std::string RowReportJson(const RowReport& report) {
  Json document = results::Head(results::kReportKind);
  const RowResult& result = report.result;
  // The result's own fields lie at the top level beside version and kind, while encode and quality
  // get objects of their own.
  results::PutFields(document, results::ResultFields(), results::kInRowFiles, result);
  Json encode = Json::object();
  results::PutFields(encode, results::EncodeFields(), results::kInRowFiles, result.encode);
  document["encode"] = std::move(encode);
  Json quality = Json::object();
  results::PutFields(quality, results::QualityFields(), results::kInRowFiles, result.quality);
  document["quality"] = std::move(quality);
  results::PutFields(document, results::ReportFields(), results::kInRowFiles, report);
  return results::DumpJson(document);
}

bool ParseRowRequest(const std::string& text, RowRequest* request, std::string* reason) {
  Json document;
  if (!results::ParseRecord(text, results::kRequestKind, &document, reason)) return false;
  FieldReader in(false);
  // Filled in place of the caller's record, which therefore stays untouched when a field fails
  // halfway through.
  RowRequest read;
  // "case" is read twice, once per table, because the writer merged both tables into it.
  results::GetObject(in, document, "case", results::CaseFields(), &read.rowCase);
  results::GetObject(in, document, "case", results::PlanFields(), &read.row);
  in.Get(document, results::RequestFields(), results::kInRowFiles, "", &read);
  if (!in.ok()) {
    *reason = in.QuotedError();
    return false;
  }
  *request = std::move(read);
  return true;
}

bool ParseRowReport(const std::string& text, RowReport* report, std::string* reason) {
  Json document;
  if (!results::ParseRecord(text, results::kReportKind, &document, reason)) return false;
  return results::ReadRowReport(document, report, reason);
}

bool ReadRowReport(const Json& document, RowReport* report, std::string* reason) {
  // Checked here as well as in ParseRecord because this overload takes a document that is already
  // parsed. The is_object test comes first, so an array or a number gets the same reason as a
  // wrong kind.
  const Json* version = document.is_object() ? FindKey(document, "version") : nullptr;
  const Json* kind = document.is_object() ? FindKey(document, "kind") : nullptr;
  if (version == nullptr || *version != kRecordVersion || kind == nullptr || *kind != kReportKind) {
    *reason = std::string("is no ") + kReportKind + " of version " + std::to_string(kRecordVersion);
    return false;
  }
  FieldReader in(false);
  RowReport read;
  in.Get(document, results::ResultFields(), results::kInRowFiles, "", &read.result);
  results::GetObject(in, document, "encode", results::EncodeFields(), &read.result.encode);
  results::GetObject(in, document, "quality", results::QualityFields(), &read.result.quality);
  in.Get(document, results::ReportFields(), results::kInRowFiles, "", &read);
  if (!in.ok()) {
    *reason = in.QuotedError();
    return false;
  }
  *report = std::move(read);
  return true;
}

bool WriteRowRequest(const std::string& path, const RowRequest& request, std::string* reason) {
  return results::WriteText(path, RowRequestJson(request), reason);
}

bool WriteRowReport(const std::string& path, const RowReport& report, std::string* reason) {
  return results::WriteText(path, RowReportJson(report), reason);
}

bool ReadRowRequest(const std::string& path, RowRequest* request, std::string* reason) {
  std::string text;
  // ReadText's reasons already contain the path, so they are returned as they are; just the parse
  // reasons below get it added.
  if (!results::ReadText(path, &text, reason)) return false;
  if (ParseRowRequest(text, request, reason)) return true;
  *reason = results::WithPath(path, *reason);
  return false;
}

bool ReadRowReport(const std::string& path, RowReport* report, std::string* reason) {
  std::string text;
  if (!results::ReadText(path, &text, reason)) return false;
  if (ParseRowReport(text, report, reason)) return true;
  *reason = results::WithPath(path, *reason);
  return false;
}

}  // namespace results
