// The -unit mode: loads the second encoder library (LibEncoder.so) by its bare name, opens and
// closes one encoder and unloads the library again, cycle after cycle, until the process is
// stopped from outside or its standard output can no longer be written (the reader of a pipe has
// gone). Each cycle begins with the line "Create encoder N times." on standard
// output, N being the number of cycles begun before it.
//
// The mode owns one 112-byte parameter record for its whole run: zero-filled once, its listed
// fields written again before every open, every other byte left as the library left it. Nothing
// else carries over from one cycle to the next; the library is loaded, looked up and unloaded
// afresh in each.
//
// When a cycle cannot be carried out the mode prints one line naming what is missing and
// returns one of the codes below (each with a non-zero low byte, so it survives the 8-bit exit
// status of POSIX); it never calls through an entry point it did not find.
#ifndef ZRHARNESS_STRESS_UNIT_MODE_H_
#define ZRHARNESS_STRESS_UNIT_MODE_H_

#include <string>

namespace stress {

// The library the mode loads, by its platform file name (LibEncoder.so here, LibEncoder.dll on
// Windows), searched for the way the platform searches for a bare name (here: the folder of
// zrharness, through its run path, then the system's folders).
constexpr char kUnitLibraryBaseName[] = "LibEncoder";

// The library did not load.
constexpr int kUnitLibraryNotLoaded = 2;
// The library lacks HL265EncoderOpen or HL265EncoderClose.
constexpr int kUnitEntryPointMissing = 3;
// HL265EncoderOpen gave no handle.
constexpr int kUnitNoHandle = 4;
// The reader of standard output has gone (a pipe into "head -n 3" that has its lines): the
// ordinary end of a watched run, so it is a success.
constexpr int kUnitReaderGone = 0;
// Standard output failed otherwise (a full disk, a closed descriptor); a line on standard error
// says why.
constexpr int kUnitOutputFailed = 5;

// Runs the open/close loop on kUnitLibraryBaseName's library without end. Returns only when a
// cycle cannot be carried out or its line cannot be written, with one of the codes above.
int RunUnitMode();

// Runs the loop of RunUnitMode on the library libraryName (a bare name or a path), for at most
// cycleLimit cycles when cycleLimit is not negative, without end otherwise. Returns 0 when the
// limit is reached, else as RunUnitMode. For tests.
int RunUnitCycles(const std::string& libraryName, int cycleLimit);

}  // namespace stress

#endif  // ZRHARNESS_STRESS_UNIT_MODE_H_
