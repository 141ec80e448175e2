/*
 * Carries one stdio stream from creation through flushed writes to a synced close, with file_ and
 * writeError_ as the state the steps share. Start must come first, since Put and Finish return
 * false while file_ is null. The first failed write stores its errno in writeError_, which stops
 * later writes and becomes the reason Finish prints.
 */
#include "results/result_file_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "platform/files.h"

namespace results {

namespace {

void SayCannotWrite(const std::string& path, const std::string& reason) {
  std::printf("cannot write file %s! (%s)\n", path.c_str(), reason.c_str());
}

void SayCannotOpen(const std::string& path, const std::string& reason) {
  std::printf("cannot open file %s! (%s)\n", path.c_str(), reason.c_str());
}

// Syncs and closes file; returns the first reason it failed, or "".
std::string SyncAndClose(std::FILE* file, int writeError, const platform::FileSync& sync) {
  // The earliest cause wins: a stored write error hides a later sync or close failure, yet both
  // calls still run, so the stream is released on every path.
  std::string reason = writeError != 0 ? std::strerror(writeError) : "";
  if (std::ferror(file) != 0 && reason.empty()) reason = std::strerror(EIO);
  std::string syncReason;
  if (!sync.Sync(file, &syncReason) && reason.empty()) reason = syncReason;
  errno = 0;
  const bool closeFailed = std::fclose(file) != 0;
  if (closeFailed && reason.empty()) reason = std::strerror(errno != 0 ? errno : EIO);
  return reason;
}

}  // namespace

ResultFileWriter::ResultFileWriter(std::string path, const platform::FileSync& sync)
    : path_(std::move(path)), sync_(sync) {}

ResultFileWriter::~ResultFileWriter() {
  // Reached with an open stream only when Finish did not run; it closes without a sync or a
  // message.
  if (file_ != nullptr) std::fclose(file_);
}

void ResultFileWriter::OpenFailed(const std::string& reason) { SayCannotOpen(path_, reason); }

bool ResultFileWriter::Start(const std::string& head) {
  if (file_ != nullptr) std::fclose(file_);
  writeError_ = 0;
  std::string reason;
  file_ = platform::CreateFreshTextFile(path_, &reason);
  if (file_ == nullptr) {
    OpenFailed(reason);
    return false;
  }
  // The first write is where a full result folder shows; it is said now, before any row runs.
  if (!Put(head)) {
    SayCannotWrite(path_, std::strerror(writeError_));
    return false;
  }
  return true;
}

bool ResultFileWriter::Put(const std::string& text) {
  if (file_ == nullptr) return false;
  if (writeError_ != 0) return false;
  // Cleared so that a stale errno is not taken for this write's reason; a failure that sets none
  // becomes EIO.
  errno = 0;
  const bool written = std::fwrite(text.data(), 1, text.size(), file_) == text.size();
  const bool flushed = std::fflush(file_) == 0;
  if (!written || !flushed) {
    writeError_ = errno != 0 ? errno : EIO;
    return false;
  }
  return true;
}

bool ResultFileWriter::Finish() {
  if (file_ == nullptr) {
    SayCannotWrite(path_, "it was never opened");
    return false;
  }
  const std::string reason = SyncAndClose(file_, writeError_, sync_);
  // SyncAndClose has closed the stream even on failure, so dropping the pointer keeps the
  // destructor from closing it twice.
  file_ = nullptr;
  if (!reason.empty()) {
    SayCannotWrite(path_, reason);
    return false;
  }
  return true;
}

}  // namespace results
