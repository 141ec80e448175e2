// The quality measurement of one row: decodes the row's bitstream with ffmpeg into the case's
// decode file, compares that with the source frame by frame (PsnrSsim) while the decoder writes
// it, prints the per-plane and global results and returns them, with the values of every frame,
// as a plain record. It uses nothing but the case it is given.
#ifndef ZRHARNESS_QUALITY_QUALITY_ROW_H_
#define ZRHARNESS_QUALITY_QUALITY_ROW_H_

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "config/test_case.h"
#include "encode/clip.h"
#include "quality/frame_crops.h"
#include "quality/psnr_ssim.h"

namespace quality {

struct QualityResult {
  bool ok = false;     // the decoder ran and ended well, and every decoded frame was measured
  std::string reason;  // why not ok; empty when ok
  int32_t framesDecoded = 0;              // whole frames in the decode file
  int32_t framesCompared = 0;             // frame pairs measured (up to the shorter file)
  double psnr[3] = {}, ssim[3] = {};      // Y, U, V: means of the per-frame values
  double globalPsnr = 0, globalSsim = 0;  // (4 Y + U + V) / 6 of the means
  double pooledPsnr[3] = {};              // PSNR of the squared error summed over all frames
  std::vector<FrameQuality> frames;       // per-frame values, frame order
  // Crops of a few frames, taken while the decode exists (quality/frame_crops.h); empty, with
  // cropsWhy, when none could be taken.
  std::vector<FrameCrop> crops;
  std::string cropsWhy;
  // The extra metrics asked for (bits of the metric table) and their row values at their places
  // in the table (metric::RowValueOffset); not-a-number where not measured.
  unsigned metrics = 0;
  metric::PerRow extra;
  // The last lines the decoder wrote (standard error and output) when the decode failed; empty
  // when it decoded well. PrintDecoderLog shows them.
  std::vector<std::string> decoderLog;
};

// The decoder's output is kept per row (in a file without a name) and only its last
// kDecoderLogLines lines, out of its last kDecoderLogBytes bytes, are kept when the decode fails.
constexpr int kDecoderLogLines = 12;
constexpr int64_t kDecoderLogBytes = 16 * 1024;

// The decoder's time limit: kDecoderTimeFactor times the playing time of the pictures at fps,
// plus kDecoderBaseTimeMs. A decoder still running then is stopped and the row fails.
constexpr uint64_t kDecoderTimeFactor = 10;
constexpr uint64_t kDecoderBaseTimeMs = 60 * 1000;

// Decodes testCase.outputFile into testCase.decodeFile, measures it against testCase.inputFile
// and prints the decoder's command line and the two result lines. The decoder's own output (its
// banner, progress and messages) does not reach the console: it is kept, and a failed decode
// hands its last lines back in decoderLog. The decoder gets both paths
// behind "file:", so a path that begins with "-" or holds ":" is still a plain file to it (the
// printed command line shows the paths as the case names them).
//
// The decode file is made here (after removing what an earlier row left at the path) and kept
// open; the decoder writes that very file, and the measurement reads it through this handle while
// the decoder writes it, each frame once all of its bytes are there (a decode file not named
// .yuv or .rgb, which the decoder might not write front to back, only after the decoder ended).
// Fails (ok false, with a reason naming the file), with no value and none of the measurement's
// lines, when a decode file left at the path cannot be removed, the decoder cannot be started,
// passes its time limit (it is stopped), ends with a status other than 0, or leaves a decode file
// that is not a whole number of frames, holds no frame, or holds another number of frames than
// picturesEncoded (when that is not negative), or when the path no longer names the file made
// for it. Fails after measuring when the source has fewer whole frames than the decode file.
// rowsAtOnce: how many rows of the batch run at the same time (at least 1), so the measurement
// takes its share of the processors (DefaultQualityWorkers) instead of all of them.
// The extra metrics are those of the case (ExtraMetricsOfCase); a case whose texts name none of
// them fails without measuring. source, when given, is the source clip as the row's encode
// described it (RunEncodeToFile), read through that description; else the source is described
// here.
QualityResult MeasureRowQuality(const config::TestCase& testCase, int32_t picturesEncoded,
                                int rowsAtOnce = 1, const encode::Clip* source = nullptr);
// As above, measuring the extra metrics given too (in the same pass); after the two result lines
// one line per extra metric, as its measurer prints it (quality/metric_measurers.h).
QualityResult MeasureRowQuality(const config::TestCase& testCase, int32_t picturesEncoded,
                                const ExtraMetrics& extra, int rowsAtOnce = 1,
                                const encode::Clip* source = nullptr);
// Returns the extra metrics testCase asks for (its metrics, colormatrix, colorrange and fps) into
// *extra; "" or what is wrong with its texts.
std::string ExtraMetricsOfCase(const config::TestCase& testCase, ExtraMetrics* extra);
// As above without a number of pictures to check against; the time limit counts
// testCase.frameCount pictures.
QualityResult MeasureRowQuality(const config::TestCase& testCase);

// Decodes testCase.outputFile into testCase.decodeFile exactly as MeasureRowQuality does (the
// same command line, printed the same way, and the same checks of what the decoder left), and
// measures nothing: the decode file a row leaves, made again from a stored bitstream. Returns ""
// or why the decode file is not the stream's pictures (pictures: how many the encode gave).
std::string DecodeRowStream(const config::TestCase& testCase, int32_t pictures);

// Returns the decoder's time limit in milliseconds for pictures at fps: the variable
// ZR_DECODER_TIME_LIMIT_MS when it holds a number from 1 to 4294967295 (a setting for tests; any
// other value is reported and ignored), else the rule above, at most 4294967295.
uint32_t DecoderTimeLimitMs(int32_t pictures, int32_t fps);

// Prints the decoder's last lines of a failed decode on standard output, after a heading line;
// prints nothing when there are none. The row prints them after its failure line.
void PrintDecoderLog(const QualityResult& result);

// Returns value as the result tables show it ("%.6f").
std::string QualityText(double value);

}  // namespace quality

#endif  // ZRHARNESS_QUALITY_QUALITY_ROW_H_
