// The option guard: encoder options that make an encoder read or write files of its own (stats,
// reconstructions, analysis and CSV logs, quantiser and zone files) or run more than one pass.
// A -compare row runs one pass and keeps only its bitstream, so such an option either does
// nothing the table can show, writes beside the clip where nobody looks, or crashes or hangs the
// encoder (a second pass without its stats, a reconstruction nobody collects). They are refused,
// by the row and by -check alike, unless the environment variable ZR_ALLOW_FILE_OPTIONS is 1.
#ifndef ZRHARNESS_CONFIG_FILE_OPTIONS_H_
#define ZRHARNESS_CONFIG_FILE_OPTIONS_H_

#include <string>

namespace config {

// The variable that lets such options through when it is "1".
extern const char kAllowFileOptionsVariable[];

// Returns the first option of optstring that the guard refuses, as "NAME" (the option's own name,
// also when it stands inside x264-params=, x265-params=, svtav1-params=, aom-params=,
// rav1e-params= or x264opts=), and in *item the optstring item that holds it; "" when there is
// none. Names are compared as the encoders compare them: letter case and "_" for "-" aside.
std::string FileOption(const std::string& optstring, std::string* item);

// Returns why the guard refuses optstring, or "" when it does not (no such option, or
// ZR_ALLOW_FILE_OPTIONS=1): `optstring item "ITEM": NAME makes the encoder read or write files of
// its own or run more than one pass`; the caller says what becomes of the row.
std::string FileOptionProblem(const std::string& optstring);

// Returns whether ZR_ALLOW_FILE_OPTIONS is 1.
bool FileOptionsAllowed();

}  // namespace config

#endif  // ZRHARNESS_CONFIG_FILE_OPTIONS_H_
