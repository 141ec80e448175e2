// The fingerprint of a row and the result cache that lets a -compare run reuse a row whose inputs
// did not change (docs/compare.md#the-result-cache).
//
// A row's key is the SHA-256 of a canonical text of everything its result depends on: the clip's
// identity (size, modification time and content hash), every setting of the row's case that goes
// to the encoder or the measurement (the case's fields of results/record_schema.h but its file
// names and measurements, so a field added to the case is part of the key at once), its rate
// point, the encoder library's version text, the decoder's version line and the harness's
// measurement version. Two rows with one key would measure the same thing.
//
// The cache is a folder of entries, one file KEY.json per whole, well row, written by the batch
// when the row's result arrives (a fresh file, synced, renamed into place: a reader sees an old
// entry or a new one, never a part). An entry holds the row's report record (every field, the
// per-frame values included), the hash of that record's text and the row's console line. An entry
// whose text does not parse, is of another format, names another key or whose record does not
// match its hash (torn, or edited by hand) is never trusted: the lookup says why, and the row runs.
#ifndef ZRHARNESS_RESULTS_ROW_CACHE_H_
#define ZRHARNESS_RESULTS_ROW_CACHE_H_

#include <cstdint>
#include <map>
#include <string>

#include "config/test_case.h"
#include "results/row_record.h"
#include "results/row_result.h"

// Raised whenever a change of the harness changes what a row measures (the decoder's command, a
// metric's formula, what the encode run counts): every stored entry then misses. 2: XPSNR as
// its authors compute it, CIEDE2000 by the harness's own arithmetic, MS-SSIM's new sum order,
// the extra metrics at high bit depths. 3: SSIM's plane total in double precision. 4: MS-SSIM in
// single precision from the sum and the difference of the pictures (values within 1e-6 of before,
// not the same bits).
constexpr int kMeasurementVersion = 4;

// The folder of the cache, inside a result folder.
extern const char kRowCacheFolderName[];  // ".zrharness-cache"

// Returns the SHA-256 of bytes as 64 lowercase hexadecimal digits.
std::string Sha256Hex(const std::string& bytes);
// Puts the SHA-256 of the file at path (a regular file) into *hex; false, with the reason.
bool FileSha256(const std::string& path, std::string* hex, std::string* reason);

// What identifies a clip's content.
struct ClipIdentity {
  uint64_t size = 0;
  int64_t modifiedNs = 0;
  std::string sha256;
};
// Reads the clip's identity; false, with the reason, when the clip cannot be read.
bool ReadClipIdentity(const std::string& path, ClipIdentity* identity, std::string* reason);

// What the key depends on beyond the row itself: the same for every row of a batch.
struct RowKeyContext {
  std::string encoderLibrary;  // the encoder library's version text
  std::string decoderVersion;  // the decoder's version line
  std::string libraryPath;     // the library search path: two builds of one version differ here
};

// Returns the canonical text of the row's key inputs (one line of JSON) and its hash, the key.
std::string RowKeyText(const TestCase& rowCase, const RowPlan& row, const ClipIdentity& clip,
                       const RowKeyContext& context);
inline std::string RowKeyOf(const std::string& keyText) { return Sha256Hex(keyText); }

// A stored row: the report record (result with its fingerprint; the case's two measurements)
// and the console line the row printed.
struct CachedRow {
  RowReport report;
  std::string console;
};

// Returns the entry path of key in cacheFolder.
std::string RowCacheEntryPath(const std::string& cacheFolder, const std::string& key);

enum class CacheLookup { kMissing, kFound, kRefused };
// Looks key up in cacheFolder. kMissing: no entry. kFound: *row holds it. kRefused: an entry is
// there but cannot be trusted; *note says why ("not valid JSON: ...", "its record does not match
// its hash").
CacheLookup LoadCachedRow(const std::string& cacheFolder, const std::string& key, CachedRow* row,
                          std::string* note);

// Stores row under key (keyText is kept beside it for a reader who wants to know what the key
// covers); false, with the reason, when the entry cannot be written (the previous one, if any,
// stays).
bool StoreCachedRow(const std::string& cacheFolder, const std::string& key,
                    const std::string& keyText, const CachedRow& row, std::string* reason);

#endif  // ZRHARNESS_RESULTS_ROW_CACHE_H_
