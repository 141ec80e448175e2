// The -scale mode: converts a raw YUV 4:2:0 file to raw BGRA with FFmpeg's scaler, loaded at run
// time by convert::InitModules, then converts the BGRA file a second time in one of four ways
// (without writing that result), once or without end. RunScaleMode owns the run's files; each
// ConvertFrames call owns its buffers and scalers for the length of the call.
#ifndef ZRHARNESS_CONVERT_SCALE_MODE_H_
#define ZRHARNESS_CONVERT_SCALE_MODE_H_

#include <cstdint>
#include <cstdio>
#include <string>

namespace convert {

// The options of one run.
struct ScaleOptions {
  std::string inputPath;   // -i
  std::string outputPath;  // inputPath + ".convert.rgb"
  int32_t mode = 0;        // -mode, 1 to 4
  int32_t rewind = 0;      // -rewind; non-zero repeats the second pass without end
  int32_t width = 0;       // -w
  int32_t height = 0;      // -h
};

// One conversion pass. Formats are the jobs' pixel-format numbers: 0 yuv420p, 30 bgra.
struct ConvertJob {
  int32_t srcWidth = 0;
  int32_t srcHeight = 0;
  int32_t dstWidth = 0;
  int32_t dstHeight = 0;
  int32_t srcFormat = 0;
  int32_t dstFormat = 0;
  // Builds the scaler for the top-left quarter of the source (half width, half height), while
  // frames are still read and held at full size.
  bool halfSource = false;
};

// Builds the run's two jobs from the options: the first pass (YUV 4:2:0 to BGRA, same size) and
// the mode's second pass. Returns false for a mode other than 1 to 4.
bool BuildConvertJobs(const ScaleOptions& options, ConvertJob* first, ConvertJob* second);

// Runs the mode with the process's arguments (argv[1] is "-scale"); returns 0.
int RunScaleMode(int argc, char** argv);

// Converts every whole frame read from input with job's settings and writes each converted frame
// to output unless it is null; prints "Finish process frame %5d\n" per frame, from 0, and flushes
// it. Needs a successful convert::InitModules. Returns false, after a message, when the pass could
// not be set up or a frame could not be written, and, when output is null, once standard output
// can no longer be written (its lines are all such a pass gives); true otherwise.
bool ConvertFrames(const ConvertJob& job, std::FILE* input, std::FILE* output);

// Does the same with workers conversion threads (0: one per processor this process may run on, at
// most 8). With more than one, reading runs on a thread of its own beside them; with one, no thread
// is started. Frames, their order and the printed lines do not depend on the number of workers.
bool ConvertFrames(const ConvertJob& job, std::FILE* input, std::FILE* output, int workers);

}  // namespace convert

#endif  // ZRHARNESS_CONVERT_SCALE_MODE_H_
