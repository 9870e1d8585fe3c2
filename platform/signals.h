// The signals that end a run, made into a request to stop: Ctrl-C (SIGINT,
// or the console's Ctrl-C and Ctrl-Break on Windows) and SIGTERM ask the run
// to stop after the frame in hand, and a second one ends it at once. SIGPIPE
// and SIGXFSZ are ignored, so that a write to a pipe nobody reads or beyond
// the file-size limit fails as a write does, and the run ends keeping what
// is complete.
#pragma once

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

// Processes each stop signal is passed on to as it comes, from the handler
// itself (POSIX; nothing on Windows, where a console's Ctrl-C reaches every
// program on it): programs in process groups of their own, which the
// terminal's Ctrl-C does not reach, stop as this one does, on the first
// signal and on the second, which ends this process at once. At most
// kMaxForwarded at a time; false when that many are there already.
constexpr int kMaxForwarded = 256;
bool forwardStops(int processId);
void stopForwarding(int processId);

// The signal that asked the run to stop, 0 while none has.
int stopSignal();
// Asks the run to stop as the signal would (a write that found the pipe
// closed stands for SIGPIPE).
void requestStop(int signal);

// Ends the process as the signal does by default, so that its parent sees
// the usual status for it.
[[noreturn]] void exitBySignal(int signal);

}  // namespace lumaglide::platform
