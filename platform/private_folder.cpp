// A private folder's life and the choice of stale ones, the same on every platform: the name is
// PREFIX-MAKER-UNIQUE, MAKER the fields of private_folder_os::MakerFields joined by -, UNIQUE
// the system's part; only the calls that make, look at and remove folders and processes differ
// (private_folder_posix.cpp, private_folder_win32.cpp).
#include "platform/private_folder.h"

#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/private_folder_os.h"
#include "platform/termination.h"

namespace platform {

namespace {

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1) {
    parts.push_back(text.substr(start, at - start));
  }
  parts.push_back(text.substr(start));
  return parts;
}

bool AllOf(const std::string& text, const char* characters) {
  return !text.empty() && text.find_first_not_of(characters) == std::string::npos;
}

// Whether name is PREFIX-MAKER-UNIQUE as Make makes it and its maker is provably gone: made where
// ids and start times count as here (the fields after the first two equal ours; elsewhere its
// id and start say nothing here), and the process of its id is not the one that made it.
// Anything unsure counts as alive.
bool MakerGone(const std::string& name, const std::string& prefix,
               const std::vector<std::string>& ours) {
  if (name.compare(0, prefix.size() + 1, prefix + "-") != 0) return false;
  const std::vector<std::string> fields = Split(name.substr(prefix.size() + 1), '-');
  if (fields.size() != ours.size() + 1) return false;
  for (size_t i = 0; i < ours.size(); ++i) {
    if (!AllOf(fields[i], "0123456789abcdef") || fields[i].size() > 40) return false;
    if (i >= 2 && fields[i] != ours[i]) return false;
  }
  // A last part of digits only is another layout (an earlier harness's on Windows named its
  // folders PREFIX-PID-COUNTER-ATTEMPT); mkdtemp's part is rarely so, and such a folder then
  // just stays.
  if (!AllOf(fields.back(), "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_") ||
      AllOf(fields.back(), "0123456789")) {
    return false;
  }
  return private_folder_os::ProcessGone(fields[0], fields[1]);
}

}  // namespace

PrivateFolder::~PrivateFolder() { Remove(); }

bool PrivateFolder::Make(const std::string& prefix, std::string* reason) {
  if (!path_.empty()) return true;
  std::string base = TemporaryFolder() + prefix + "-";
  for (const std::string& field : private_folder_os::MakerFields()) base += field + "-";
  if (!private_folder_os::MakeUnique(base, &path_, reason)) return false;
  cleanup_ = AddCleanupRemoveFolder(path_);
  return true;
}

void PrivateFolder::Remove() {
  if (path_.empty()) return;
  RemoveFlatFolder(path_.c_str());
  CancelCleanup(cleanup_);
  cleanup_ = -1;
  path_.clear();
}

int RemoveStalePrivateFolders(const std::string& prefix) {
  const std::vector<std::string> ours = private_folder_os::MakerFields();
  if (ours.size() < 2) return 0;  // nothing here can be told apart
  int removed = 0;
  for (const std::string& name : private_folder_os::TemporaryNames(prefix + "-")) {
    if (MakerGone(name, prefix, ours) && private_folder_os::RemoveIfOurs(name)) ++removed;
  }
  return removed;
}

}  // namespace platform
