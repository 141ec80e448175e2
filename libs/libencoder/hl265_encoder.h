// The second encoder library, LibEncoder.so (LibEncoder.dll on Windows): opens and closes one
// libx265 HEVC encoder from a fixed-layout parameter record. The -unit mode of the harness loads
// it by name, opens and closes one encoder and unloads it again, cycle after cycle.
//
// Ownership: the caller owns the HL265OpenParam and may reuse or free it as soon as
// HL265EncoderOpen returns; the library neither keeps nor changes it. The handle returned by a
// successful open owns the x265 encoder and everything open allocated; HL265EncoderClose
// releases all of it. A handle is closed exactly once.
//
// The library prints nothing: x265's own log is switched off (log level none), so neither
// standard output nor standard error of the host process sees it.
//
// HL265OpenParam, 112 bytes, little-endian:
//
//   offset size type    field        meaning (value the harness writes)
//   ------ ---- ------- -----------  ---------------------------------------------------------
//    0     12   bytes   (unused)     ignored
//   12      4   int32   threading    1: the encoder runs on one thread of its own (one frame
//                                    thread, no worker pool: no wavefront, no lookahead slices,
//                                    no distributed analysis); 2..16: that many frame threads
//                                    with x265's worker pool; 0: x265 chooses (a pool as wide
//                                    as the machine) (harness: 1)
//   16      4   int32   width        picture width in pixels, 1..16384 (harness: 1920)
//   20      4   int32   height       picture height in pixels, 1..16384 (harness: 1080)
//   24      8   double  frameRate    frames per second, above 0 and at most 1000; a whole number
//                                    becomes N/1, anything else the nearest N/1000 (harness:
//                                    25.0)
//   32      4   int32   preset       x265 preset: 0 ultrafast, 1 superfast, 2 veryfast,
//                                    3 faster, 4 fast, 5 medium, 6 slow, 7 slower, 8 veryslow,
//                                    9 placebo (harness: 0, ultrafast)
//   36      4   int32   bitrateKbps  average bitrate in kbit/s, 1..800000 (harness: 1000)
//   40      8   bytes   (unused)     ignored
//   48      4   int32   keyInterval  maximum pictures from one key picture to the next; 0 keeps
//                                    x265's default (250) (harness: 150)
//   52     16   bytes   (unused)     ignored
//   68      4   int32   bFrames      consecutive B pictures, 0..16; 0 gives a low-delay stream
//                                    without B pictures (harness: 0)
//   72     40   bytes   (unused)     ignored
//
// A record with any value outside these ranges, or one that x265 itself refuses (for example
// an odd width for 4:2:0), gives a null handle; so does a null record or a failed allocation.
//
// Known limit: libx265 3.5 (Debian 12) keeps one x265_param (1168 bytes) per successful
// x265_encoder_open that its close never frees and no caller can reach; this library cannot
// give it back. Everything else open takes, close releases.
#ifndef ZRHARNESS_LIBS_LIBENCODER_HL265_ENCODER_H_
#define ZRHARNESS_LIBS_LIBENCODER_HL265_ENCODER_H_

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#if defined(HL265_BUILDING_LIBRARY)
#define HL265_API __declspec(dllexport)
#else
#define HL265_API __declspec(dllimport)
#endif
#else
#define HL265_API __attribute__((visibility("default")))
#endif

struct HL265OpenParam {
  uint8_t unused0[12];
  int32_t threading;
  int32_t width;
  int32_t height;
  double frameRate;
  int32_t preset;
  int32_t bitrateKbps;
  uint8_t unused40[8];
  int32_t keyInterval;
  uint8_t unused52[16];
  int32_t bFrames;
  uint8_t unused72[40];
};

static_assert(sizeof(HL265OpenParam) == 112, "HL265OpenParam is 112 bytes");
static_assert(offsetof(HL265OpenParam, threading) == 12, "threading at 12");
static_assert(offsetof(HL265OpenParam, width) == 16, "width at 16");
static_assert(offsetof(HL265OpenParam, height) == 20, "height at 20");
static_assert(offsetof(HL265OpenParam, frameRate) == 24, "frameRate at 24");
static_assert(offsetof(HL265OpenParam, preset) == 32, "preset at 32");
static_assert(offsetof(HL265OpenParam, bitrateKbps) == 36, "bitrateKbps at 36");
static_assert(offsetof(HL265OpenParam, keyInterval) == 48, "keyInterval at 48");
static_assert(offsetof(HL265OpenParam, bFrames) == 68, "bFrames at 68");

// Values of HL265OpenParam::threading besides a frame-thread count.
constexpr int32_t kHL265ThreadsByX265 = 0;
constexpr int32_t kHL265SingleThread = 1;

extern "C" {

// Opens one x265 encoder configured from param; returns its handle, or null when param is null,
// holds a value the library does not accept, or x265 cannot open an encoder for it.
HL265_API void* HL265EncoderOpen(const HL265OpenParam* param);

// Closes the encoder behind handle and releases everything its open allocated. Null is ignored.
HL265_API void HL265EncoderClose(void* handle);

}  // extern "C"

#endif  // ZRHARNESS_LIBS_LIBENCODER_HL265_ENCODER_H_
