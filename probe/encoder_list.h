// The -encoders mode: one line per encoder of the catalogue (the seven of the support mask and
// the AV1/VP9 encoders after them) with its id, short name, whether it runs on this machine and
// the version of what encodes it. Support is found as the probe finds it (create, configure with
// the probe's fixed configuration, open, close, release), but silently, so the listing stays one
// line per encoder; the version comes from the library's ZrDescribeEncoderLibrary text.
#ifndef ZRHARNESS_PROBE_ENCODER_LIST_H_
#define ZRHARNESS_PROBE_ENCODER_LIST_H_

#include <cstdint>
#include <string>

#include "encoder/encoder_catalog.h"

namespace probe {

// Returns the value of the line "name: value" of a ZrDescribeEncoderLibrary text, or "".
std::string DescriptionValue(const std::string& description, const std::string& name);

// Prints the listing and returns 0.
int32_t ListEncoders();

}  // namespace probe

#endif  // ZRHARNESS_PROBE_ENCODER_LIST_H_
