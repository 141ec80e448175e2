// A stand-in for LibEncoder.so that the stress tests load in its place. It appends one line per
// event to the file named by $ZR_COUNTING_ENCODER_LOG: "load" when it is loaded, "open ..." with
// the fields it was given, "close", and "unload" when it is unloaded. Its state between loads
// lives in that file alone, as a library that is unloaded every cycle must keep it.
//
// Scripted behaviour:
//  - $ZR_COUNTING_ENCODER_NULL_FROM=N: open gives no handle from the (N+1)th load on (0: always).
//  - Built with COUNTING_ENCODER_WITHOUT_OPEN / _WITHOUT_CLOSE: that entry point is not exported.
//
// Each open also scribbles over the record, so a test can see that the caller writes its fields
// again before every open and leaves the other bytes as the library left them: the listed fields
// become -7, and every byte the caller does not write becomes the number of earlier loads (modulo
// 256). The open line shows bytes 0 and 111, followed by " uneven" when the unwritten bytes it
// found do not all hold the same value.
//
// Only C stdio is used, so nothing pins the library in memory and every dlclose unloads it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#define COUNTING_API extern "C" __attribute__((visibility("default")))

namespace {

const char* LogPath() {
  const char* path = std::getenv("ZR_COUNTING_ENCODER_LOG");
  return path != nullptr && path[0] != '\0' ? path : nullptr;
}

void AppendLine(const char* line) {
  const char* path = LogPath();
  if (path == nullptr) return;
  FILE* file = std::fopen(path, "a");
  if (file == nullptr) return;
  std::fputs(line, file);
  std::fputc('\n', file);
  std::fclose(file);
}

// Returns how many "load" lines the log holds, this load's included.
[[maybe_unused]] long CountLoads() {
  const char* path = LogPath();
  if (path == nullptr) return 0;
  FILE* file = std::fopen(path, "r");
  if (file == nullptr) return 0;
  long loads = 0;
  char line[512];
  while (std::fgets(line, sizeof line, file) != nullptr) {
    if (std::strcmp(line, "load\n") == 0) ++loads;
  }
  std::fclose(file);
  return loads;
}

template <typename T>
[[maybe_unused]] T Get(const unsigned char* record, size_t offset) {
  T value;
  std::memcpy(&value, record + offset, sizeof value);
  return value;
}

// Returns whether byte offset of the record is one the caller never writes.
[[maybe_unused]] bool Unwritten(size_t offset) {
  return offset < 12 || (offset >= 40 && offset < 48) || (offset >= 52 && offset < 68) ||
         offset >= 72;
}

template <typename T>
[[maybe_unused]] void Put(unsigned char* record, size_t offset, T value) {
  std::memcpy(record + offset, &value, sizeof value);
}

__attribute__((constructor)) void OnLoad() { AppendLine("load"); }
__attribute__((destructor)) void OnUnload() { AppendLine("unload"); }

}  // namespace

#if !defined(COUNTING_ENCODER_WITHOUT_OPEN)
COUNTING_API void* HL265EncoderOpen(void* param) {
  unsigned char* record = static_cast<unsigned char*>(param);
  bool even = true;
  for (size_t offset = 0; offset < 112; ++offset) {
    if (Unwritten(offset) && record[offset] != record[0]) even = false;
  }
  char line[256];
  std::snprintf(line, sizeof line, "open %d %d %d %.17g %d %d %d %d bytes %u %u%s",
                Get<int32_t>(record, 12), Get<int32_t>(record, 16), Get<int32_t>(record, 20),
                Get<double>(record, 24), Get<int32_t>(record, 32), Get<int32_t>(record, 36),
                Get<int32_t>(record, 48), Get<int32_t>(record, 68), record[0], record[111],
                even ? "" : " uneven");
  AppendLine(line);

  const long earlierLoads = CountLoads() - 1;
  const size_t intFields[] = {12, 16, 20, 32, 36, 48, 68};
  for (size_t offset : intFields) Put<int32_t>(record, offset, -7);
  Put<double>(record, 24, -7.0);
  for (size_t offset = 0; offset < 112; ++offset) {
    if (Unwritten(offset)) record[offset] = static_cast<unsigned char>(earlierLoads & 0xFF);
  }

  const char* nullFrom = std::getenv("ZR_COUNTING_ENCODER_NULL_FROM");
  if (nullFrom != nullptr && earlierLoads >= std::atol(nullFrom)) return nullptr;
  return std::malloc(sizeof(int));
}
#endif

#if !defined(COUNTING_ENCODER_WITHOUT_CLOSE)
COUNTING_API void HL265EncoderClose(void* handle) {
  AppendLine(handle != nullptr ? "close" : "close null");
  std::free(handle);
}
#endif
