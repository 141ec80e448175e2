#include "results/row_cache.h"

#include <cstdio>
#include <string>

#include "platform/file_access.h"
#include "platform/files.h"
#include "platform/sha256.h"
#include "results/json_fields.h"
#include "results/record_schema.h"
#include "results/vmaf_model_file.h"

namespace {

using results::Json;

constexpr char kEntryFormat[] = "zrharness-row-cache";
constexpr int kEntryVersion = 1;
// The case's fields that name files or hold measurements: they do not change what a row measures.
constexpr const char* kNotInKey[] = {"clip",        "outputFile",      "decodeFile",
                                     "measuredFps", "measuredBitrate", "qpList",
                                     "bitrateList", "vmafModels"};

bool ReadWhole(const std::string& path, std::string* text, std::string* reason) {
  std::FILE* file = platform::OpenRegularFileForReading(path, reason);
  if (file == nullptr) return false;
  char buffer[1 << 16];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text->append(buffer, got);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) *reason = "read error";
  return !failed;
}

}  // namespace

const char kRowCacheFolderName[] = ".zrharness-cache";

std::string Sha256Hex(const std::string& bytes) {
  platform::Sha256 hash;
  hash.Update(bytes.data(), bytes.size());
  return hash.HexDigest();
}

bool FileSha256(const std::string& path, std::string* hex, std::string* reason) {
  std::FILE* file = platform::OpenRegularFileForReading(path, reason);
  if (file == nullptr) return false;
  platform::Sha256 hash;
  uint8_t buffer[1 << 16];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) hash.Update(buffer, got);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) {
    *reason = "read error";
    return false;
  }
  *hex = hash.HexDigest();
  return true;
}

bool ReadClipIdentity(const std::string& path, ClipIdentity* identity, std::string* reason) {
  ClipIdentity read;
  if (!platform::FileStamp(path, &read.size, &read.modifiedNs, reason)) return false;
  if (!FileSha256(path, &read.sha256, reason)) return false;
  *identity = read;
  return true;
}

std::string RowKeyText(const TestCase& rowCase, const RowPlan& row, const ClipIdentity& clip,
                       const RowKeyContext& context) {
  Json key = Json::object();
  key["measurementVersion"] = kMeasurementVersion;
  Json& clipJson = key["clip"];
  clipJson["size"] = clip.size;
  clipJson["modifiedNs"] = clip.modifiedNs;
  clipJson["sha256"] = clip.sha256;
  Json caseJson = Json::object();
  results::PutFields(caseJson, results::CaseFields(), results::kInRowFiles, rowCase);
  for (const char* name : kNotInKey) caseJson.erase(name);
  key["case"] = caseJson;
  // The models the case's metrics score with, by their content (not where they were found).
  const std::string models = MetricModelsKeyText(rowCase);
  if (!models.empty()) key["models"] = results::TextJson(models);
  Json rate = Json::object();
  results::PutFields(rate, results::PlanFields(), results::kInSidecar, row);
  key["rate"] = rate;
  key["encoderLibrary"] = results::TextJson(context.encoderLibrary);
  key["libraryPath"] = results::TextJson(context.libraryPath);
  key["decoderVersion"] = results::TextJson(context.decoderVersion);
  return results::DumpJson(key);
}

std::string RowCacheEntryPath(const std::string& cacheFolder, const std::string& key) {
  return cacheFolder + platform::kPathSeparator + key + ".json";
}

CacheLookup LoadCachedRow(const std::string& cacheFolder, const std::string& key, CachedRow* row,
                          std::string* note) {
  const std::string path = RowCacheEntryPath(cacheFolder, key);
  if (platform::GetFileKind(path) == platform::FileKind::kMissing) return CacheLookup::kMissing;
  std::string text;
  if (!ReadWhole(path, &text, note)) return CacheLookup::kRefused;
  Json entry;
  try {
    entry = Json::parse(text);
  } catch (const Json::exception&) {
    *note = "not valid JSON (a torn or damaged entry)";
    return CacheLookup::kRefused;
  }
  const Json* format = entry.is_object() ? results::FindKey(entry, "format") : nullptr;
  const Json* version = entry.is_object() ? results::FindKey(entry, "version") : nullptr;
  if (format == nullptr || *format != kEntryFormat || version == nullptr ||
      *version != kEntryVersion) {
    *note = "not an entry of this harness's cache";
    return CacheLookup::kRefused;
  }
  const Json* storedKey = results::FindKey(entry, "key");
  const Json* hash = results::FindKey(entry, "reportSha256");
  const Json* report = results::FindKey(entry, "report");
  const Json* console = results::FindKey(entry, "console");
  if (storedKey == nullptr || !storedKey->is_string() || *storedKey != key) {
    *note = "it names another key";
    return CacheLookup::kRefused;
  }
  std::string consoleText;
  if (hash == nullptr || !hash->is_string() || report == nullptr || !report->is_string() ||
      console == nullptr || !results::TextFromJson(*console, &consoleText)) {
    *note = "a field is missing";
    return CacheLookup::kRefused;
  }
  const std::string reportText = report->get<std::string>();
  if (Sha256Hex(reportText) != hash->get<std::string>()) {
    *note = "its record does not match its hash (edited or damaged)";
    return CacheLookup::kRefused;
  }
  CachedRow read;
  std::string reason;
  if (!ParseRowReport(reportText, &read.report, &reason)) {
    *note = "its record cannot be read: " + reason;
    return CacheLookup::kRefused;
  }
  if (!read.report.result.ok || read.report.result.rowKey != key) {
    *note = "its record is not a whole, well row of this key";
    return CacheLookup::kRefused;
  }
  read.console = consoleText;
  *row = std::move(read);
  return CacheLookup::kFound;
}

bool StoreCachedRow(const std::string& cacheFolder, const std::string& key,
                    const std::string& keyText, const CachedRow& row, std::string* reason) {
  const std::string reportText = RowReportJson(row.report);
  Json entry = Json::object();
  entry["format"] = kEntryFormat;
  entry["version"] = kEntryVersion;
  entry["key"] = key;
  entry["keyText"] = keyText;
  entry["reportSha256"] = Sha256Hex(reportText);
  entry["report"] = reportText;
  entry["console"] = results::TextJson(row.console);
  const std::string text = results::DumpJson(entry) + "\n";
  const std::string path = RowCacheEntryPath(cacheFolder, key);
  const std::string partial = path + ".partial";
  std::FILE* file = platform::CreateFreshFile(partial, reason);
  if (file == nullptr) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  std::string syncReason;
  const bool synced = written && platform::SyncFile(file, &syncReason);
  const bool closed = std::fclose(file) == 0;
  if (!written || !synced || !closed) {
    *reason = !written ? "write failed" : !synced ? syncReason : "close failed";
    platform::DeleteFile(partial);
    return false;
  }
  if (!platform::RenameFile(partial, path, reason)) {
    platform::DeleteFile(partial);
    return false;
  }
  return true;
}
