// Whether an encoder of the encoder table runs on this machine, found as the support probe finds
// it (create, configure with the probe's fixed configuration, open, close, release) but silently,
// so that a check can say it in its own words.
#ifndef ZRHARNESS_CHECK_ENCODER_SUPPORT_H_
#define ZRHARNESS_CHECK_ENCODER_SUPPORT_H_

#include <string>

#include "config/test_case.h"
#include "encoder/encoder_catalog.h"

namespace check {

// Returns true when the encoder of id opened; false, with why in *reason ("the encoder library
// cannot create it (code 0x20012: not in this FFmpeg build)", or the library's lastError, e.g.
// "h264_nvenc: Cannot load libcuda.so.1"), when it did not. An id outside the encoder table is
// not tried.
bool EncoderRunsHere(encoder::EncoderId id, std::string* reason);

// The picture size EncoderOpensWithCase opens at: small, so that opening costs little, and
// within what every encoder of the table takes.
constexpr int32_t kCaseOpenWidth = 64;
constexpr int32_t kCaseOpenHeight = 64;

// Returns true when the encoder of testCase opens with the settings a row of the case hands it
// (BuildEncoderConfig: its optstring, sample format, frame rate, rate control and its first rate
// point) at kCaseOpenWidth x kCaseOpenHeight; false, with the library's lastError in *reason
// (which names a refused option or preset: 'configString: no option "nosuchopt"'), when it does
// not. Worth asking only of an encoder that runs here (EncoderRunsHere).
bool EncoderOpensWithCase(const config::TestCase& testCase, std::string* reason);

}  // namespace check

#endif  // ZRHARNESS_CHECK_ENCODER_SUPPORT_H_
