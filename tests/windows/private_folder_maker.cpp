// Makes a private folder as a batch makes its row folder (prefix zr-test), puts a file in it,
// writes its path to the file its argument names, and waits to be ended: the Windows platform
// tests kill it outright to leave the folder behind, or keep it alive beside a later run.
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/private_folder.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  platform::PrivateFolder folder;
  if (!folder.Make("zr-test", nullptr)) return 1;
  std::FILE* inside = std::fopen((folder.path() + "\\row-2.request.json").c_str(), "wb");
  if (inside == nullptr) return 1;
  std::fclose(inside);
  // Written whole under a temporary name, then renamed: the test reads it only complete.
  const std::string named = argv[1];
  std::FILE* out = std::fopen((named + ".part").c_str(), "wb");
  if (out == nullptr) return 1;
  std::fputs(folder.path().c_str(), out);
  std::fclose(out);
  if (!MoveFileExA((named + ".part").c_str(), named.c_str(), MOVEFILE_REPLACE_EXISTING)) return 1;
  Sleep(INFINITE);
  return 0;
}
