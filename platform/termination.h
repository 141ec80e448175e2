// Ending the harness from outside: what happens when it is interrupted (Ctrl-C), told to end, or
// loses its terminal, and when its standard output is a pipe whose reader has gone.
//
// On SIGINT, SIGTERM and SIGHUP the handlers end every child process started through process.h
// (and the process groups they lead), carry out the cleanup actions registered here, and then end
// the harness by the same signal with its default action, so the caller sees it was interrupted
// (a shell reports 128 + the signal). A signal that the harness was started with ignored (as
// nohup does with SIGHUP) stays ignored.
//
// SIGPIPE is ignored: a write to a pipe or socket nobody reads fails with EPIPE instead of ending
// the harness mid-table, so "zrharness -compare | head -1" still completes and closes every result
// file it writes; every writer checks its writes. Child processes start with the default action.
//
// Cleanup actions are kept in a fixed table of paths, so the handlers need no allocation: the
// caller registers an action while a file is in an unfinished state (a lock file, a partial table
// under a temporary name) and cancels it once the file is complete.
#ifndef ZRHARNESS_PLATFORM_TERMINATION_H_
#define ZRHARNESS_PLATFORM_TERMINATION_H_

#include <cstdint>
#include <string>

namespace platform {

// The most cleanup actions registered at once.
constexpr int kMaxCleanupActions = 16;

// The longest path, in bytes, a cleanup action takes.
constexpr int kMaxCleanupPathBytes = 4095;

// Installs the handlers for SIGINT, SIGTERM and SIGHUP and ignores SIGPIPE, as described above.
// Call once, early in main.
void InstallTerminationHandlers();

// Sets how long the handlers wait for the children they asked to end before killing them
// (1000 ms unless set). A process whose own parent waits for it as long gives its children less,
// so its cleanup is done before the parent's patience ends.
void SetChildGraceMs(uint32_t graceMs);

// Registers: when the harness is ended by one of those signals, delete the file at path. Returns
// a handle for CancelCleanup, or -1 when the table is full or the path is too long.
int AddCleanupDelete(const std::string& path);

// Registers: when the harness is ended by one of those signals, rename from to to (for example,
// a partial table to a name that says it is partial). Returns a handle, or -1 as above.
int AddCleanupRename(const std::string& from, const std::string& to);

// Registers: when the harness is ended by one of those signals, delete every entry of the folder
// at path (one level: the folder holds files only) and then the folder. Returns a handle, or -1
// as above.
int AddCleanupRemoveFolder(const std::string& path);

// Registers: when the harness is ended by one of those signals, remove the folder at path if it
// is empty by then (several processes that share it each remove their own files first, and the
// last one takes the folder). Returns a handle, or -1 as above.
int AddCleanupRemoveEmptyFolder(const std::string& path);

// Deletes every entry of the folder at path (one level) and then the folder, as the cleanup
// action above does; async-signal-safe. Returns whether the folder is gone.
bool RemoveFlatFolder(const char* path);

// Keeps the signals above from this thread, so they reach the main thread, whose handler then
// runs while nothing else of the harness starts processes or makes files. Called first by every
// thread the harness starts beside its main one (here: hashing, asking the decoder's version).
void KeepTerminationSignalsFromThisThread();

// Cancels the cleanup action with the given handle; -1 is ignored.
void CancelCleanup(int handle);

}  // namespace platform

#endif  // ZRHARNESS_PLATFORM_TERMINATION_H_
