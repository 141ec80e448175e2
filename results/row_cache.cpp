#include "results/row_cache.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "metric/metric_table.h"
#include "platform/directory.h"
#include "platform/file_access.h"
#include "platform/file_identity.h"
#include "platform/files.h"
#include "platform/loaded_modules.h"
#include "platform/sha256.h"
#include "platform/termination.h"
#include "results/json_fields.h"
#include "results/record_schema.h"
#include "results/vmaf_model_file.h"

namespace results {

namespace {

constexpr char kEntryFormat[] = "zrharness-row-cache";
constexpr int kEntryVersion = 3;
constexpr char kEntrySuffix[] = ".json";
constexpr char kStreamSuffix[] = ".stream";
constexpr char kDecoderProgram[] = "ffmpeg";
// The case's fields that name files, hold measurements or ask for extra metrics: they do not
// change what the encoder made, and an entry with more metrics serves fewer.
constexpr const char* kNotInKey[] = {"clip",        "outputFile",      "decodeFile",
                                     "measuredFps", "measuredBitrate", "qpList",
                                     "bitrateList", "metrics",         "vmafModels"};

// Reads the file at path whole, when it is at most kMaxCacheFileBytes; a larger one is refused
// before a byte of it is read.
bool ReadBounded(const std::string& path, std::string* text, std::string* reason) {
  std::FILE* file = platform::OpenRegularFileForReading(path, reason);
  if (file == nullptr) return false;
  uint64_t size = 0;
  if (!platform::FileSize(path, &size, reason)) {
    std::fclose(file);
    return false;
  }
  if (size > kMaxCacheFileBytes) {
    std::fclose(file);
    *reason = "larger than " + std::to_string(kMaxCacheFileBytes >> 20) + " MiB, not read";
    return false;
  }
  char buffer[1 << 16];
  size_t got = 0;
  // Bounded also when the file grows while read.
  while (text->size() <= kMaxCacheFileBytes &&
         (got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    text->append(buffer, got);
  }
  const bool failed = std::ferror(file) != 0 || text->size() > kMaxCacheFileBytes;
  std::fclose(file);
  if (failed) *reason = "read error";
  return !failed;
}

// Copies from into a fresh file at to while hashing it; false, with the reason, when it cannot
// or the content does not hash to sha256 ("" takes any). The file at to is removed on failure.
bool CopyHashed(const std::string& from, const std::string& to, const std::string& sha256,
                bool sync, std::string* reason) {
  std::FILE* in = platform::OpenRegularFileForReading(from, reason);
  if (in == nullptr) return false;
  std::FILE* out = platform::CreateFreshFile(to, reason);
  if (out == nullptr) {
    std::fclose(in);
    return false;
  }
  // Killed midway, the copy goes; the file it replaces has not been touched yet.
  const int cleanup = platform::AddCleanupDelete(to);
  platform::Sha256 hash;
  std::vector<char> buffer(1 << 20);
  size_t got = 0;
  bool written = true;
  while (written && (got = std::fread(buffer.data(), 1, buffer.size(), in)) > 0) {
    hash.Update(buffer.data(), got);
    written = std::fwrite(buffer.data(), 1, got, out) == got;
  }
  const bool readWell = std::ferror(in) == 0;
  std::fclose(in);
  std::string syncReason;
  const bool synced = written && (!sync || platform::SyncFile(out, &syncReason));
  const bool closed = std::fclose(out) == 0;
  const std::string got256 = hash.HexDigest();
  bool ok = true;
  if (!readWell) {
    *reason = "cannot read " + from;
    ok = false;
  } else if (!written || !synced || !closed) {
    *reason = !written ? "write failed" : !synced ? syncReason : "close failed";
    ok = false;
  } else if (!sha256.empty() && got256 != sha256) {
    *reason = from + " does not hash to " + sha256 + " (damaged or changed)";
    ok = false;
  }
  if (!ok) platform::DeleteFile(to);
  platform::CancelCleanup(cleanup);
  return ok;
}

bool HasSuffix(const std::string& name, const char* suffix) {
  const size_t length = std::char_traits<char>::length(suffix);
  return name.size() > length && name.compare(name.size() - length, length, suffix) == 0;
}

}  // namespace

const char kRowCacheFolderName[] = ".zrharness-cache";

std::string Sha256Hex(const std::string& bytes) {
  platform::Sha256 hash;
  hash.Update(bytes.data(), bytes.size());
  return hash.HexDigest();
}

bool MakeRowKeyContext(FileHashes& hashes, const std::vector<std::string>& modulePaths,
                       RowKeyContext* context, std::string* reason) {
  RowKeyContext made;
  std::string why;
  const std::string self = platform::SelfExecutablePath();
  if (self.empty() || !hashes.Hash(self, &made.harness, &why)) {
    *reason = "cannot read the harness program " + self + ": " + why;
    return false;
  }
  made.modulePaths = modulePaths;
  std::sort(made.modulePaths.begin(), made.modulePaths.end());
  for (const std::string& path : made.modulePaths) {
    std::string hex;
    if (!hashes.Hash(path, &hex, &why)) {
      *reason = "cannot read the loaded library " + path + ": " + why;
      return false;
    }
    made.modules.push_back(hex);
  }
  // By content alone: the same library found under another name ran the same code.
  std::sort(made.modules.begin(), made.modules.end());
  made.preload = platform::PreloadedModules();
  const std::string decoder = platform::FindProgram(kDecoderProgram);
  // No decoder: every row fails and none is stored; the key still says so.
  if (!decoder.empty() && !hashes.Hash(decoder, &made.decoder, &why)) {
    *reason = "cannot read the decoder " + decoder + ": " + why;
    return false;
  }
  *context = std::move(made);
  return true;
}

std::string RowKeyText(const config::TestCase& rowCase, const RowPlan& row,
                       const std::string& clipSha256, const RowKeyContext& context) {
  Json key = Json::object();
  key["measurementVersion"] = kMeasurementVersion;
  key["clip"] = clipSha256;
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
  key["harness"] = context.harness;
  key["libraries"] = context.modules;
  key["preload"] = results::TextJson(context.preload);
  key["decoder"] = context.decoder;
  return results::DumpJson(key);
}

std::string RowCacheEntryPath(const std::string& cacheFolder, const std::string& key) {
  return cacheFolder + platform::kPathSeparator + key + kEntrySuffix;
}

std::string RowCacheStreamPath(const std::string& cacheFolder, const std::string& sha256) {
  return cacheFolder + platform::kPathSeparator + sha256 + kStreamSuffix;
}

std::string OpenRowCacheFolder(const std::string& path) {
  std::string reason;
  if (!platform::MakeOwnFolder(path, &reason)) {
    return "cannot use the result cache " + path + ": " + reason +
           "; every row runs and none is stored";
  }
  const std::string why = platform::WhyFolderIsUntrusted(path);
  if (why.empty()) return "";
  // Its entries could be anyone's: a matching hash is no proof of who wrote them.
  return "result cache " + path + " not used: " + why +
         "; every row runs and none is stored (remove it, or make it a folder of your own that "
         "no one else may write to)";
}

bool RowCacheHasEntries(const std::string& cacheFolder) {
  std::vector<std::string> names;
  if (!platform::ListFolder(cacheFolder, names)) return false;
  for (const std::string& name : names) {
    if (HasSuffix(name, kEntrySuffix)) return true;
  }
  return false;
}

void KeepExtraMetrics(quality::QualityResult& quality, unsigned metrics) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const unsigned dropped = quality.metrics & ~metrics;
  quality.metrics &= metrics;
  // Each metric dropped loses its values at its places in the metric table, the row's and the
  // frames'.
  for (int m = 0; m < metric::kMetricCount; ++m) {
    const metric::Metric& row = metric::kMetrics[m];
    if ((dropped & row.bit) == 0) continue;
    for (int k = 0; k < row.rowValueCount; ++k) quality.extra[metric::RowValueOffset(m) + k] = nan;
    for (quality::FrameQuality& frame : quality.frames) {
      for (int k = 0; k < row.frameValueCount; ++k) {
        frame.extra[metric::FrameValueOffset(m) + k] = nan;
      }
    }
  }
}

CacheLookup LoadCachedRow(const std::string& cacheFolder, const std::string& key, unsigned metrics,
                          FileHashes& hashes, CachedRow* row, std::string* note) {
  const std::string path = RowCacheEntryPath(cacheFolder, key);
  if (platform::GetFileKind(path) == platform::FileKind::kMissing) return CacheLookup::kMissing;
  std::string text;
  if (!ReadBounded(path, &text, note)) return CacheLookup::kRefused;
  // Three lines: the entry's head (what it is, its key, the hash of the rest); what the lookup
  // checks and the row printed; the record. The rest is hashed as written and each line parsed
  // once, however large the record (its crops) is.
  const size_t headEnd = text.find('\n');
  const size_t bodyEnd = headEnd == std::string::npos ? headEnd : text.find('\n', headEnd + 1);
  if (bodyEnd == std::string::npos) {
    *note = "not valid JSON (a torn or damaged entry)";
    return CacheLookup::kRefused;
  }
  Json entry, body, reportDocument;
  try {
    entry = Json::parse(text.substr(0, headEnd));
    body = Json::parse(text.substr(headEnd + 1, bodyEnd - headEnd - 1));
    reportDocument = Json::parse(text.substr(bodyEnd + 1));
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
  const Json* hash = results::FindKey(entry, "sha256");
  if (storedKey == nullptr || !storedKey->is_string() || *storedKey != key) {
    *note = "it names another key";
    return CacheLookup::kRefused;
  }
  if (hash == nullptr || !hash->is_string()) {
    *note = "a field is missing";
    return CacheLookup::kRefused;
  }
  if (Sha256Hex(text.substr(headEnd + 1)) != hash->get<std::string>()) {
    *note = "its record does not match its hash (edited or damaged)";
    return CacheLookup::kRefused;
  }
  const Json* console = body.is_object() ? results::FindKey(body, "console") : nullptr;
  const Json* extra = body.is_object() ? results::FindKey(body, "extraLibraries") : nullptr;
  const Json* measured = body.is_object() ? results::FindKey(body, "metrics") : nullptr;
  std::string consoleText;
  if (!reportDocument.is_object() || console == nullptr ||
      !results::TextFromJson(*console, &consoleText) || extra == nullptr || !extra->is_object() ||
      measured == nullptr || !measured->is_number_unsigned()) {
    *note = "a field is missing";
    return CacheLookup::kRefused;
  }
  CachedRow read;
  std::string reason;
  if (!results::ReadRowReport(reportDocument, &read.report, &reason)) {
    *note = "its record cannot be read: " + reason;
    return CacheLookup::kRefused;
  }
  if (!read.report.result.ok || read.report.result.rowKey != key ||
      read.report.result.bitstreamSha256.empty()) {
    *note = "its record is not a whole, well row of this key";
    return CacheLookup::kRefused;
  }
  for (const auto& library : extra->items()) {
    std::string now;
    // A library the row loaded when its encoder opened that is gone or another build now: the
    // entry is of another build, as a miss of the key would say.
    if (!library.value().is_string() || !hashes.Hash(library.key(), &now, &reason) ||
        now != library.value().get<std::string>()) {
      return CacheLookup::kMissing;
    }
    read.extraModules[library.key()] = now;
  }
  // Measured with fewer extra metrics than asked for: the row runs and stores them all.
  read.metrics = measured->get<unsigned>();
  if ((read.metrics & metrics) != metrics) return CacheLookup::kMissing;
  const std::string stream = RowCacheStreamPath(cacheFolder, read.report.result.bitstreamSha256);
  if (platform::GetFileKind(stream) != platform::FileKind::kRegular) return CacheLookup::kMissing;
  read.report.result.quality.metrics = read.metrics;
  KeepExtraMetrics(read.report.result.quality, metrics);
  read.console = consoleText;
  *row = std::move(read);
  return CacheLookup::kFound;
}

bool StoreCachedRow(const std::string& cacheFolder, const std::string& key,
                    const std::string& keyText, const CachedRow& row, const std::string& streamPath,
                    std::string* reason) {
  const std::string& sha256 = row.report.result.bitstreamSha256;
  const std::string stream = RowCacheStreamPath(cacheFolder, sha256);
  // Content-addressed: a stream stored whole before is this one.
  if (!StoredStreamIsWhole(cacheFolder, sha256)) {
    const std::string partial = stream + ".partial";
    if (!CopyHashed(streamPath, partial, sha256, true, reason)) return false;
    if (!platform::RenameFile(partial, stream, reason)) {
      platform::DeleteFile(partial);
      return false;
    }
  }
  const std::string reportText = RowReportJson(row.report);
  Json body = Json::object();
  body["console"] = results::TextJson(row.console);
  Json extra = Json::object();
  for (const auto& library : row.extraModules) extra[library.first] = library.second;
  body["extraLibraries"] = extra;
  body["metrics"] = row.metrics;
  const std::string rest = results::DumpJson(body) + "\n" + reportText + "\n";
  Json entry = Json::object();
  entry["format"] = kEntryFormat;
  entry["version"] = kEntryVersion;
  entry["key"] = key;
  entry["keyText"] = keyText;
  entry["sha256"] = Sha256Hex(rest);
  const std::string text = results::DumpJson(entry) + "\n" + rest;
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

bool StoredStreamIsWhole(const std::string& cacheFolder, const std::string& sha256) {
  std::string hex, reason;
  return FileSha256(RowCacheStreamPath(cacheFolder, sha256), &hex, &reason) && hex == sha256;
}

bool CopyStoredStream(const std::string& cacheFolder, const std::string& sha256,
                      const std::string& path, std::string* reason) {
  const std::string partial = path + ".partial";
  // Not synced: the encode run that would have written it does not sync either.
  if (!CopyHashed(RowCacheStreamPath(cacheFolder, sha256), partial, sha256, false, reason)) {
    // A damaged copy goes, so the next run measures the row again rather than fail once more.
    if (!StoredStreamIsWhole(cacheFolder, sha256)) {
      platform::DeleteFile(RowCacheStreamPath(cacheFolder, sha256));
    }
    return false;
  }
  if (!platform::RenameFile(partial, path, reason)) {
    platform::DeleteFile(partial);
    return false;
  }
  return true;
}

}  // namespace results
