#include "results/file_hashes.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/file_access.h"
#include "platform/file_identity.h"
#include "platform/files.h"
#include "platform/sha256.h"

namespace {

constexpr char kMemoHeader[] = "zrharness-stamps 1";
// A memo keeps the files of recent batches; beyond this, those asked for by this batch first.
constexpr size_t kMaxMemoLines = 100000;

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
  char line[256];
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
    const size_t blank = text.find(' ');
    if (blank == std::string::npos || !IsHex64(text.substr(blank + 1))) continue;
    memo_[text.substr(0, blank)] = text.substr(blank + 1);
  }
  std::fclose(file);
}

bool FileHashes::Hash(const std::string& path, std::string* hex, std::string* reason) {
  platform::FileIdentity before;
  if (!platform::ReadFileIdentity(path, &before, reason)) return false;
  const std::string identity = IdentityText(before);
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto found = memo_.find(identity);
    if (found != memo_.end()) {
      usedNow_[identity] = true;
      *hex = found->second;
      return true;
    }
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
  memo_[identity] = read;
  usedNow_[identity] = true;
  changed_ = true;
  ++filesRead_;
  *hex = read;
  return true;
}

int FileHashes::filesRead() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return filesRead_;
}

bool FileHashes::Save(std::string* reason) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (memoPath_.empty() || !changed_) return true;
  std::string text = std::string(kMemoHeader) + "\n";
  size_t kept = 0;
  // This batch's files first, so a memo at its bound drops what no recent batch asked for.
  for (const int pass : {0, 1}) {
    for (const auto& entry : memo_) {
      if ((usedNow_.count(entry.first) != 0) != (pass == 0) || kept >= kMaxMemoLines) continue;
      text += entry.first + " " + entry.second + "\n";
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
