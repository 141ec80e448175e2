// TestCase: one encode job read from a test description (paths, encoder, picture size, frame
// rate, frame count, rate control, option texts, rate-point lists) and the two measurements the
// encode run stores into it. A value record: it owns everything it holds, copies are deep and
// share nothing.
#ifndef ZRHARNESS_CONFIG_TEST_CASE_H_
#define ZRHARNESS_CONFIG_TEST_CASE_H_

#include <cstdint>
#include <string>
#include <vector>

namespace config {

// Capacity of the two option texts, terminating zero included: the reader takes at most 1023
// characters for each, so optstring always fits the encoder's 1024-byte configString with its zero.
constexpr int kTestCaseTextSize = 1024;

struct TestCase {
  std::string inputFile;   // raw YUV 4:2:0 input ("yuvfile")
  std::string outputFile;  // inputFile + bitstream extension of encoderId
  std::string decodeFile;  // inputFile + "decode.yuv"
  int32_t encoderId = 0;   // "encodetype"
  int32_t width = 0;       // "width"
  int32_t height = 0;      // "height"
  int32_t threads = 0;     // shown in the THREAD column; nothing sets it
  int32_t fps = 0;         // "fps"; for a ratio its nearest whole number
  // A ratio or decimal "fps" (config/frame_rate.h): the exact rate fpsNum / fpsDen. fpsDen 0
  // means the rate is the whole number fps, as it always was.
  int32_t fpsNum = 0;
  int32_t fpsDen = 0;
  int32_t frameCount = 0;        // "frameCount"
  int32_t bitrate = 0;           // target of the current run in kbit/s; 0: none
  int32_t rcMode = 0;            // "rc_mode"
  int32_t rewind = 0;            // "rewind": loop the frame count without end, write nothing
  double measuredFps = 0.0;      // stored by the encode run
  double measuredBitrate = 0.0;  // stored by the encode run, kbit/s
  // The option texts are strings, not fixed buffers, so that a parsed case costs only what its
  // texts hold: a file of millions of small cases must stay within memory.
  std::string optstring;             // "optstring": at most kTestCaseTextSize - 1 characters
  int32_t curQP = 0;                 // QP of the current run
  std::vector<int32_t> qpList;       // "QPISlice" values
  std::vector<int32_t> bitrateList;  // "bitrate" values
  std::string preset;                // "preset": at most kTestCaseTextSize - 1 characters
  // "pixfmt": FFmpeg's name of the raw input's sample format (encoder/frame_format.h lists the
  // accepted ones); empty means yuv420p. Checked by the run, not by the reader.
  std::string pixfmt;
  // The quality metrics asked for beyond PSNR and SSIM ("metrics", the names of
  // metric/metric_table.h), and CIEDE2000's colour conversion ("colormatrix": bt709 or bt601;
  // "colorrange": limited or full; empty: bt709, limited). The batch's -metrics are added to
  // metrics.
  std::string metrics;
  std::string colorMatrix;
  std::string colorRange;
  // Where the VMAF models are read from: the folder -compare -vmaf-models gave, "" for the
  // default search (results/vmaf_model_file.h). Not a configuration attribute.
  std::string vmafModels;
  // "scales" (config/scales.h): the divisors of the source size the clip is also encoded at, as
  // given, checked by the reader; empty: the source size alone.
  std::string scales;
  // One row's size (set by the row's plan, never read from a file): the source divided by scale,
  // encoded from the down-scaled clip and decoded back up to width x height; 0 x 0 and 1 when
  // the row encodes the source itself.
  double scale = 1;
  int32_t encodedWidth = 0, encodedHeight = 0;

  // Returns the record to the empty state: empty strings and lists, every number 0.
  void Reset();
};

}  // namespace config

#endif  // ZRHARNESS_CONFIG_TEST_CASE_H_
