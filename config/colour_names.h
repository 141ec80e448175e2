// The names of the colour conversions CIEDE2000 reads: the attributes colormatrix and colorrange
// of a test element (docs/xml-format.md).
#ifndef ZRHARNESS_CONFIG_COLOUR_NAMES_H_
#define ZRHARNESS_CONFIG_COLOUR_NAMES_H_

#include <string>

namespace config {

// Returns "" when text is a colour matrix name ("", "bt709" or "bt601") or what is wrong.
std::string CheckColourMatrixName(const std::string& text);
// Returns "" when text is a colour range name ("", "limited" or "full") or what is wrong.
std::string CheckColourRangeName(const std::string& text);

}  // namespace config

#endif  // ZRHARNESS_CONFIG_COLOUR_NAMES_H_
