// The encode run of one row: feeds the raw frames of a test case's input file to the encoder the
// case names, writes every packet (behind the parameter sets at each key picture) to a stream,
// prints the report and returns what it counted and measured as a plain record. It uses nothing
// but the case it is given; the caller owns the stream and decides what to do with the result.
#ifndef ZRHARNESS_ENCODE_ENCODE_ROW_H_
#define ZRHARNESS_ENCODE_ENCODE_ROW_H_

#include <cstdint>
#include <string>
#include <vector>

#include "config/test_case.h"
#include "encode/clip.h"
#include "encode/out_stream.h"
#include "encoder/video_encoder.h"

namespace encode {

// The library writes the three parameter sets into kHeaderBufferSize bytes and gets no length to
// respect. The run hands it a scratch area this much larger, filled with kHeaderGuardByte behind
// the first kHeaderBufferSize bytes, so a library that writes more lands in memory of the run's
// own and is detected, instead of overwriting anything else.
constexpr int kHeaderGuardSize = 60 * 1024;
constexpr unsigned char kHeaderGuardByte = 0xA5;

struct EncodeResult {
  bool ok = false;        // the run reached its report, fed every picture and got packets out
  std::string reason;     // why not ok; empty when ok
  bool finished = false;  // the run reached its report: fps and bitrateKbps were measured
  int32_t picturesAccepted = 0, picturesRefused = 0;
  int32_t packetsEncoded = 0, packetsEmpty = 0;
  int32_t pictureI = 0, pictureIntra = 0, pictureP = 0, pictureB = 0;  // I, i, p, b counters
  uint64_t bytes = 0;                // total packet bytes; the parameter sets are not counted
  double wallMs = 0, cpuMs = 0;      // the run's own tick clock; processor time of the process
  double fps = 0;                    // packets encoded * 1000 / wall ms (printed as "rfps")
  double cpuFps = 0;                 // packets encoded * 1000 / cpu ms
  double bitrateKbps = 0;            // mean packet size times the nominal frame rate
  std::vector<int32_t> packetTypes;  // frameType of each encoded packet, output order
  // The input as the run read it (a Y4M header fills in what the case left out): sample format
  // name and bit depth, picture size and the frame rate fpsNum / fpsDen. Empty and 0 when the
  // input could not be described.
  std::string pixfmt;
  int32_t bitDepth = 0;
  int32_t width = 0, height = 0;
  int32_t fpsNum = 0, fpsDen = 0;
  // The shared objects this process had loaded while the encoder was open (one path a line):
  // what the result cache's row key must cover beyond what the batch itself loaded.
  std::string loadedModules;
};

// Told how the encoder of a run gets on, so that something outside the run can end one whose
// encoder hangs (compare/: a row's time limit). Called on the run's own thread.
class EncodeWatcher {
 public:
  virtual ~EncodeWatcher() = default;
  // The encoder is about to be created for runCase (its size as the clip gives it).
  virtual void EncoderStarts(const config::TestCase& runCase) = 0;
  // The encoder accepted a picture or returned a packet.
  virtual void EncoderMoved() = 0;
  // The encoder is closed and released (or was never created): it needs no watching any more.
  virtual void EncoderDone() = 0;
};

// Encodes testCase.inputFile into stream and prints the report. A run that loops (rewind set)
// never returns. The input must be a regular file (a folder, a FIFO or a device is refused
// before anything else happens). The run fails (ok false, with the reason) when it is refused,
// when the encoder cannot be created, when a frame of the input cannot be read (the clip changed
// during the run: a picture is missing, and when it is the last one the encoder was never
// flushed), when a picture is refused, when parameter sets could not be written, or when no
// encoded picture came out.
EncodeResult RunEncode(const config::TestCase& testCase, encode::ZrOutStream& stream);
// Encodes inputPath (in place of testCase.inputFile) into stream. encoderThreads goes to the
// encoder as setting3 (its thread count); 0 leaves the encoder's default.
EncodeResult RunEncode(const config::TestCase& testCase, const std::string& inputPath,
                       encode::ZrOutStream& stream, int32_t encoderThreads = 0);
// Encodes testCase.inputFile into the file outputPath, opened (close-on-exec) for writing in
// binary mode once the case is known to run, so a refused case creates no file. A bitstream file
// that cannot be opened fails the run before the encoder is created; a write, flush or close
// that fails (a full disk, a file-size limit) fails it after the report. Either way the reason
// names the file, so an earlier run's bitstream is never taken for this one's.
EncodeResult RunEncodeToFile(const config::TestCase& testCase, const std::string& outputPath);
// watcher, when given, is told how the encoder gets on (EncodeWatcher). described, when given,
// receives the clip as the run described it (encode/clip.h), so a later step of the row reads
// the same frames without describing the clip again (a Y4M clip's every frame header read anew).
EncodeResult RunEncodeToFile(const config::TestCase& testCase, const std::string& inputPath,
                             const std::string& outputPath, int32_t encoderThreads = 0,
                             EncodeWatcher* watcher = nullptr, Clip* described = nullptr);

// Returns the settings the encode run hands the encoder for testCase (picture size, rate, sample
// format, rate control with its QP or bitrate, optstring), encoderThreads as setting3, so that
// -check can open an encoder exactly as a row would.
EncoderConfig BuildEncoderConfig(const config::TestCase& testCase, int32_t encoderThreads);

// Stores the two measurements of a finished run into testCase (measuredFps, measuredBitrate);
// a run that stopped early leaves testCase unchanged.
void StoreMeasurements(const EncodeResult& result, config::TestCase& testCase);

}  // namespace encode

#endif  // ZRHARNESS_ENCODE_ENCODE_ROW_H_
