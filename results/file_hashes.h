// The content hashes (SHA-256) of the files a batch's row keys are made of: each file is read at
// most once per batch, and a memo kept in the cache folder maps a file's identity (device, file
// number, size, modification and change time: platform/file_identity.h) to the hash it had, so
// an unchanged file is not read again by a later batch. Several threads may ask at once (a batch
// hashes its clips and libraries beside its running rows).
#ifndef ZRHARNESS_RESULTS_FILE_HASHES_H_
#define ZRHARNESS_RESULTS_FILE_HASHES_H_

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/file_identity.h"

namespace results {

// The largest file of the cache (an entry, the memo) that is read at all; a larger one is
// refused unread.
constexpr uint64_t kMaxCacheFileBytes = 64ull << 20;

// Puts the SHA-256 of the file at path (a regular file) into *hex; false, with the reason.
bool FileSha256(const std::string& path, std::string* hex, std::string* reason);

class FileHashes {
 public:
  // Reads the memo at memoPath ("": keep none); a memo that is missing, too large or not this
  // harness's is an empty one.
  explicit FileHashes(std::string memoPath = "");
  FileHashes(const FileHashes&) = delete;
  FileHashes& operator=(const FileHashes&) = delete;

  // Puts the SHA-256 of the regular file at path into *hex: remembered when the file's identity
  // is the one it had when hashed, else read now. False, with the reason, when the file cannot
  // be read or changed while it was read.
  bool Hash(const std::string& path, std::string* hex, std::string* reason);

  // Records that the regular file at path holds, as it is now, content whose SHA-256 is hex
  // (this process just wrote it so), sparing a later Hash the reading.
  void Remember(const std::string& path, const std::string& hex);
  // Records that the file at path, as it is now, was made from content whose SHA-256 is source
  // (a decode of that stream); WasMadeFrom then holds until the file changes in any way.
  void RememberMadeFrom(const std::string& path, const std::string& source);
  bool WasMadeFrom(const std::string& path, const std::string& source);

  // Writes the memo (a fresh file renamed into place) when it learnt something; false, with the
  // reason, when it cannot.
  bool Save(std::string* reason);

  // Files read (not remembered) so far: what the memo saved shows here.
  int filesRead() const;

 private:
  struct Entry {
    std::string hash;
    int64_t recordedNs = 0;  // when the content was taken (platform::FileTimeNowNs)
    bool usedNow = false;    // asked for or learnt by this batch
  };
  // Records hash for the file of identity, taken at takenNs.
  void Record(const std::string& key, const std::string& hash, int64_t takenNs);
  // The hash remembered for key, when it can be trusted for a file last changed at changedNs.
  bool Recall(const std::string& key, int64_t changedNs, std::string* hash);

  struct Pending {
    std::string path, source;
    platform::FileIdentity identity;
  };

  mutable std::mutex mutex_;
  std::string memoPath_;
  std::vector<Pending> pending_;       // made-from records that wait for their clock tick to end
  std::map<std::string, Entry> memo_;  // identity text -> what its file held
  bool changed_ = false;
  int filesRead_ = 0;
};

}  // namespace results

#endif  // ZRHARNESS_RESULTS_FILE_HASHES_H_
