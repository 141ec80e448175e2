// The fingerprint of a row and the result cache that lets a -compare run reuse a row whose inputs
// did not change (docs/compare.md#the-result-cache).
//
// A row's key is the SHA-256 of a canonical text of what ran and what was asked: the content
// hash of the clip (its bytes only: a file touched or copied is the same clip), of the harness
// executable, of every shared object loaded in the batch's process (the encoder library, libavcodec
// and every encoder library they pulled in), of the decoder program and LD_PRELOAD's text; every
// setting of the row's case that goes to the encoder or the measurement (the case's fields of
// results/record_schema.h but its file names, measurements and extra metrics, so a field added to
// the case is part of the key at once); its rate point and the harness's measurement version. The
// extra metrics are not in the key: an entry measured with more of them serves a row that asks
// for fewer. A library the row's own process loaded only when its encoder opened is kept in the
// entry with its hash and checked at each lookup.
//
// The cache is a folder the running user owns and no one else may write to (anything else is
// not used). It holds one file KEY.json per whole, well row, written by the batch when the row's
// result arrives (a fresh file, synced, renamed into place: a reader sees an old entry or a new
// one, never a part), each row's bitstream under its own SHA-256 (SHA256.stream), and the stamp
// memo (results/file_hashes.h). An entry is three lines: its head (format, key, what the key
// covers, the hash of the two lines after it); the row's console line, the extra metrics it
// measured and the libraries it loaded beyond the batch's; the row's report record (every field,
// the per-frame values included). An entry whose
// text does not parse, is of another format, names another key, is larger than kMaxCacheFileBytes
// or whose record does not match its hash (torn, or damaged) is never trusted: the lookup says
// why, and the row runs. The hash detects damage, not forgery: anyone who may write to the folder
// can write a matching one, which is why only the user's own folder is used.
#ifndef ZRHARNESS_RESULTS_ROW_CACHE_H_
#define ZRHARNESS_RESULTS_ROW_CACHE_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "config/test_case.h"
#include "results/file_hashes.h"
#include "results/row_record.h"
#include "results/row_result.h"

namespace results {

// Raised whenever a change of the harness changes what a row measures (the decoder's command, a
// metric's formula, what the encode run counts) or what its key holds: every stored entry then
// misses. 2: XPSNR as its authors compute it, CIEDE2000 by the harness's own arithmetic, MS-SSIM's
// new sum order, the extra metrics at high bit depths. 3: SSIM's plane total in double precision.
// 4: MS-SSIM in single precision from the sum and the difference of the pictures (values within
// 1e-6 of before, not the same bits). 5: the key names what ran by content (the loaded libraries,
// the harness, the decoder program) and the clip by its hash alone; the extra metrics left it.
constexpr int kMeasurementVersion = 5;

// The folder of the cache, inside a result folder.
extern const char kRowCacheFolderName[];  // ".zrharness-cache"

// Returns the SHA-256 of bytes as 64 lowercase hexadecimal digits.
std::string Sha256Hex(const std::string& bytes);

// What the key depends on beyond the row itself: the same for every row of a batch.
struct RowKeyContext {
  std::string harness;                   // SHA-256 of the harness executable
  std::vector<std::string> modules;      // SHA-256 of every shared object the batch loaded, sorted
  std::string preload;                   // LD_PRELOAD as the batch had it
  std::string decoder;                   // SHA-256 of the decoder program the path finds; "" none
  std::vector<std::string> modulePaths;  // the paths hashed into modules (not in the key)
};

// Fills *context from this process: its executable, the shared objects modulePaths (those it has
// loaded, platform::LoadedModulePaths), the decoder found on the path; every file through
// hashes. False, with the reason naming the file, when one of them cannot be read (then no key
// can be made: the batch runs without the cache).
bool MakeRowKeyContext(FileHashes& hashes, const std::vector<std::string>& modulePaths,
                       RowKeyContext* context, std::string* reason);

// Returns the canonical text of the row's key inputs (one line of JSON) and its hash, the key.
std::string RowKeyText(const config::TestCase& rowCase, const RowPlan& row,
                       const std::string& clipSha256, const RowKeyContext& context);
inline std::string RowKeyOf(const std::string& keyText) { return Sha256Hex(keyText); }

// A stored row: the report record (result with its fingerprint; the case's two measurements),
// the console line the row printed, and the libraries its process loaded beyond the batch's
// (path -> SHA-256).
struct CachedRow {
  RowReport report;
  std::string console;
  unsigned metrics = 0;  // the extra metrics the row measured (metric table bits)
  std::map<std::string, std::string> extraModules;
};

// Returns the entry path of key in cacheFolder.
std::string RowCacheEntryPath(const std::string& cacheFolder, const std::string& key);
// Returns the path of the stored bitstream whose SHA-256 is sha256.
std::string RowCacheStreamPath(const std::string& cacheFolder, const std::string& sha256);

// Returns "" when the folder at path can hold the cache (made, owner-only, when missing), or the
// one line that says why it is not used and what to do.
std::string OpenRowCacheFolder(const std::string& path);

// Returns whether the folder holds any entry at all (a batch with none reuses nothing, so it
// hashes beside its rows instead of before them).
bool RowCacheHasEntries(const std::string& cacheFolder);

enum class CacheLookup { kMissing, kFound, kRefused };
// Looks key up in cacheFolder. kMissing: no entry, or one whose extra libraries changed since, or
// that measured fewer extra metrics than metrics, or whose stored bitstream is gone. kFound: *row
// holds it, its quality record cut to the extra metrics asked for. kRefused: an entry is there
// but cannot be trusted; *note says why ("not valid JSON: ...", "its record does not match its
// hash").
CacheLookup LoadCachedRow(const std::string& cacheFolder, const std::string& key, unsigned metrics,
                          FileHashes& hashes, CachedRow* row, std::string* note);

// Stores row under key (keyText is kept beside it for a reader who wants to know what the key
// covers) and the bitstream at streamPath under the row's bitstreamSha256; false, with the
// reason, when either cannot be written (the previous entry, if any, stays).
bool StoreCachedRow(const std::string& cacheFolder, const std::string& key,
                    const std::string& keyText, const CachedRow& row, const std::string& streamPath,
                    std::string* reason);

// Copies the stored bitstream sha256 to path (a fresh file, renamed into place once whole, so
// the file there stays as it was until then), checking its hash on the way; false, with the
// reason, when it cannot (the file at path is then untouched; a stored copy found damaged is
// removed, so the next lookup misses).
bool CopyStoredStream(const std::string& cacheFolder, const std::string& sha256,
                      const std::string& path, std::string* reason);

// Returns whether the stored bitstream sha256 is there and whole (its content hashes to its name).
bool StoredStreamIsWhole(const std::string& cacheFolder, const std::string& sha256);

// Leaves in quality only the extra metrics of metrics: the values of the others become
// not-a-number, as a row that never measured them has.
void KeepExtraMetrics(quality::QualityResult& quality, unsigned metrics);

}  // namespace results

#endif  // ZRHARNESS_RESULTS_ROW_CACHE_H_
