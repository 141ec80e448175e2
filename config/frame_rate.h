// Frame rates as a test description's "fps" gives them: a whole number ("30"), a decimal
// ("29.97", "12.5") or a ratio ("30000/1001"), digits only, no blanks, both parts positive, from
// kMinFrameRate to kMaxFrameRate frames per second. A whole number is that rate; a ratio is taken
// as written, reduced; a decimal with two or more places that rounds to N * 1000 / 1001 at those
// places, for N in 24, 30, 48, 60, 120 and 240 (23.976 or 23.98, 29.97, 47.952 or 47.95, 59.94,
// 119.88, 239.76), means that ratio, the rates of television; any other decimal is its exact value
// ("12.5" is 25/2). Anything else is refused, with the accepted forms in the reason.
#ifndef ZRHARNESS_CONFIG_FRAME_RATE_H_
#define ZRHARNESS_CONFIG_FRAME_RATE_H_

#include <cstdint>
#include <string>

namespace config {

// The range of a rate. Timestamps are whole milliseconds, so above 1000 pictures per second two
// pictures would share one; the encode run counts whole frames per second, so below 1 a rate
// would read as 0.
constexpr int32_t kMinFrameRate = 1;
constexpr int32_t kMaxFrameRate = 1000;
// The largest denominator the encoder library takes (EncoderConfig::fpsDenominator, 16 bits).
constexpr int32_t kMaxFrameRateDenominator = 65535;

// The accepted forms, for messages.
extern const char kFrameRateForms[];

// Reads text into the reduced ratio *num / *den (den 1 for a whole rate). Returns "" when it is
// one of the accepted forms within the range; else why not (ending with the accepted forms),
// leaving both alone.
std::string ParseFrameRate(const std::string& text, int32_t* num, int32_t* den);

}  // namespace config

#endif  // ZRHARNESS_CONFIG_FRAME_RATE_H_
