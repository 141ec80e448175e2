#include "results/file_hashes.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/file_access.h"
#include "platform/file_identity.h"
#include "platform/files.h"
#include "platform/sha256.h"

namespace results {

namespace {

constexpr char kMemoHeader[] = "zrharness-stamps 2";
// A memo keeps the files of recent batches; beyond this, those asked for by this batch first.
constexpr size_t kMaxMemoLines = 100000;
constexpr char kMadeFromPrefix[] = "from:";
// A file changed less than this before its hash was taken may change again within the same tick
// of the file system's clock (a few milliseconds) without a new stamp: such an entry is not
// trusted, and the file is read again (then the entry is renewed and trusted).
constexpr int64_t kRacyWindowNs = 100000000;

std::string IdentityText(const platform::FileIdentity& identity) {
  char text[128];
  std::snprintf(text, sizeof text, "%" PRIu64 ":%" PRIu64 ":%" PRIu64 ":%" PRId64 ":%" PRId64,
                identity.device, identity.inode, identity.size, identity.modifiedNs,
                identity.changedNs);
  return text;
}

bool IsHex64(const std::string& text) {
  if (text.size() != 64) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

bool FileSha256(const std::string& path, std::string* hex, std::string* reason) {
  std::FILE* file = platform::OpenRegularFileForReading(path, reason);
  if (file == nullptr) return false;
  platform::Sha256 hash;
  std::vector<uint8_t> buffer(1 << 20);
  size_t got = 0;
  while ((got = std::fread(buffer.data(), 1, buffer.size(), file)) > 0)
    hash.Update(buffer.data(), got);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) {
    *reason = "read error";
    return false;
  }
  *hex = hash.HexDigest();
  return true;
}

FileHashes::FileHashes(std::string memoPath) : memoPath_(std::move(memoPath)) {
  if (memoPath_.empty()) return;
  uint64_t size = 0;
  if (!platform::FileSize(memoPath_, &size) || size > kMaxCacheFileBytes) return;
  std::FILE* file = platform::OpenRegularFileForReading(memoPath_);
  if (file == nullptr) return;
  char line[512];
  bool headerSeen = false;
  size_t lines = 0;
  while (std::fgets(line, sizeof line, file) != nullptr && lines++ <= kMaxMemoLines + 1) {
    std::string text = line;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (!headerSeen) {
      if (text != kMemoHeader) break;
      headerSeen = true;
      continue;
    }
    // IDENTITY HASH TAKEN
    const size_t first = text.find(' ');
    const size_t second = first == std::string::npos ? first : text.find(' ', first + 1);
    if (second == std::string::npos) continue;
    const std::string hash = text.substr(first + 1, second - first - 1);
    char* end = nullptr;
    const long long taken = std::strtoll(text.c_str() + second + 1, &end, 10);
    if (!IsHex64(hash) || end == nullptr || *end != '\0') continue;
    memo_[text.substr(0, first)] = {hash, static_cast<int64_t>(taken), false};
  }
  std::fclose(file);
}

void FileHashes::Record(const std::string& key, const std::string& hash, int64_t takenNs) {
  memo_[key] = {hash, takenNs, true};
  changed_ = true;
}

bool FileHashes::Recall(const std::string& key, int64_t changedNs, std::string* hash) {
  const auto found = memo_.find(key);
  if (found == memo_.end() || changedNs > found->second.recordedNs - kRacyWindowNs) return false;
  found->second.usedNow = true;
  *hash = found->second.hash;
  return true;
}

bool FileHashes::Hash(const std::string& path, std::string* hex, std::string* reason) {
  const int64_t taken = platform::FileTimeNowNs();
  platform::FileIdentity before;
  if (!platform::ReadFileIdentity(path, &before, reason)) return false;
  const std::string identity = IdentityText(before);
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (Recall(identity, before.changedNs, hex)) return true;
  }
  std::string read;
  if (!FileSha256(path, &read, reason)) return false;
  platform::FileIdentity after;
  if (!platform::ReadFileIdentity(path, &after, reason)) return false;
  if (after != before) {
    // What was read may be part old and part new: no hash of any one content.
    *reason = "it changed while it was read";
    return false;
  }
  const std::lock_guard<std::mutex> lock(mutex_);
  Record(identity, read, taken);
  ++filesRead_;
  *hex = read;
  return true;
}

void FileHashes::Remember(const std::string& path, const std::string& hex) {
  const int64_t taken = platform::FileTimeNowNs();
  platform::FileIdentity identity;
  std::string reason;
  if (!platform::ReadFileIdentity(path, &identity, &reason)) return;
  const std::lock_guard<std::mutex> lock(mutex_);
  Record(IdentityText(identity), hex, taken);
}

void FileHashes::RememberMadeFrom(const std::string& path, const std::string& source) {
  const int64_t taken = platform::FileTimeNowNs();
  platform::FileIdentity identity;
  std::string reason;
  if (!platform::ReadFileIdentity(path, &identity, &reason)) return;
  const std::lock_guard<std::mutex> lock(mutex_);
  if (taken - identity.changedNs < kRacyWindowNs) {
    // Just written: what it was made from cannot be checked later by reading it, so it is
    // recorded once its clock tick is surely over (at Save), if it has not changed by then.
    pending_.push_back({path, source, identity});
    return;
  }
  // Beside the content hashes, under a key no identity text can have.
  Record(kMadeFromPrefix + IdentityText(identity), source, taken);
}

bool FileHashes::WasMadeFrom(const std::string& path, const std::string& source) {
  platform::FileIdentity identity;
  std::string reason, made;
  if (!platform::ReadFileIdentity(path, &identity, &reason)) return false;
  const std::lock_guard<std::mutex> lock(mutex_);
  return Recall(kMadeFromPrefix + IdentityText(identity), identity.changedNs, &made) &&
         made == source;
}

int FileHashes::filesRead() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return filesRead_;
}

bool FileHashes::Save(std::string* reason) {
  std::vector<Pending> pending;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    pending.swap(pending_);
  }
  for (const Pending& made : pending) {
    const int64_t wait = made.identity.changedNs + kRacyWindowNs - platform::FileTimeNowNs();
    if (wait > 0) platform::SleepMilliseconds(static_cast<uint32_t>(wait / 1000000 + 1));
    platform::FileIdentity now;
    std::string why;
    if (!platform::ReadFileIdentity(made.path, &now, &why) || now != made.identity) continue;
    const std::lock_guard<std::mutex> lock(mutex_);
    Record(kMadeFromPrefix + IdentityText(now), made.source, platform::FileTimeNowNs());
  }
  const std::lock_guard<std::mutex> lock(mutex_);
  if (memoPath_.empty() || !changed_) return true;
  std::string text = std::string(kMemoHeader) + "\n";
  size_t kept = 0;
  // This batch's files first, so a memo at its bound drops what no recent batch asked for.
  for (const bool now : {true, false}) {
    for (const auto& entry : memo_) {
      if (entry.second.usedNow != now || kept >= kMaxMemoLines) continue;
      text += entry.first + " " + entry.second.hash + " " +
              std::to_string(entry.second.recordedNs) + "\n";
      ++kept;
    }
  }
  const std::string partial = memoPath_ + ".partial";
  std::FILE* file = platform::CreateFreshFile(partial, reason);
  if (file == nullptr) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed || !platform::RenameFile(partial, memoPath_, reason)) {
    if (!written || !closed) *reason = "write failed";
    platform::DeleteFile(partial);
    return false;
  }
  changed_ = false;
  return true;
}

}  // namespace results
