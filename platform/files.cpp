// What platform/files.h says the same way on every platform.
#include "platform/files.h"

namespace platform {

const char* FileKindName(FileKind kind) {
  switch (kind) {
    case FileKind::kMissing:
      return "nothing";
    case FileKind::kRegular:
      return "a regular file";
    case FileKind::kDirectory:
      return "a directory";
    case FileKind::kFifo:
      return "a FIFO";
    case FileKind::kCharDevice:
      return "a character device";
    case FileKind::kBlockDevice:
      return "a block device";
    case FileKind::kSocket:
      return "a socket";
    case FileKind::kOther:
      break;
  }
  return "an unknown kind of file";
}

namespace {

class DiskSync : public FileSync {
 public:
  bool Sync(std::FILE* file, std::string* reason) const override { return SyncFile(file, reason); }
};

}  // namespace

const FileSync& DiskFileSync() {
  static const DiskSync disk;
  return disk;
}

}  // namespace platform
