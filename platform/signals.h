// The signals that end a run, made into a request to stop: Ctrl-C (SIGINT,
// or the console's Ctrl-C and Ctrl-Break on Windows), SIGTERM and SIGHUP (a
// closed terminal, a dropped session), sent to the program or to its whole
// process group, ask the run to stop. The first one wakes the run's reads
// and ends the programs the run started (which live in process groups of
// their own, so that a signal to this one's group reaches them only through
// it); the run then removes its temporary files, says "interrupted" and
// ends as the signal does. A second one ends it at once, removing the
// temporary files from the handler. SIGPIPE and SIGXFSZ are ignored, so that
// a write to a pipe nobody reads or beyond the file-size limit fails as a
// write does, and the run ends keeping what is complete.
#pragma once

#include <cstdint>
#include <string>

#include "platform/files.h"

namespace lumaglide::platform {

constexpr int kInterrupt = 2;  // SIGINT's number, which Windows shares
#if defined(_WIN32)
constexpr int kBrokenPipe = 0;  // a closed pipe is a failed write like any other
#else
constexpr int kBrokenPipe = 13;  // SIGPIPE
#endif

// Installs the handling; a stop request wakes `waker`, whose reads then end.
void handleStopSignals(Waker& waker);

// The signal that asked the run to stop, 0 while none has.
int stopSignal();
// Asks the run to stop as the signal would (a write that found the pipe
// closed stands for SIGPIPE).
void requestStop(int signal);

// Whether the stop came from the user (a signal other than a closed pipe),
// which the run reports as "interrupted".
bool stoppedByUser();

// Ends the process as the signal does by default, so that its parent sees
// the usual status for it (128 + the signal in a shell).
[[noreturn]] void exitBySignal(int signal);

// A program the run started, ended by the first stop request: its process
// id (POSIX) or handle (Windows), registered while it runs and not yet
// reaped. A handful at most.
void addStoppedChild(intptr_t process);
void removeStoppedChild(intptr_t process);

// A run of this program that the run started (a batch's), which stops as
// this one does: each stop signal is passed on to it as it comes, from the
// handler itself, on the first and on the second, which ends this process
// at once (POSIX; on Windows the console's Ctrl-C reaches it by itself). At
// most kMaxForwarded at a time; false when that many are there already.
constexpr int kMaxForwarded = 256;
bool forwardStops(int processId);
void stopForwarding(int processId);

// A temporary file or (empty) folder that a stop must not leave behind,
// removed by the handler of a second stop request, files in the order
// given, then folders. A handful at most; longer paths are not kept.
void addTemporaryPath(const std::string& path, bool folder);
void removeTemporaryPath(const std::string& path);

}  // namespace lumaglide::platform
