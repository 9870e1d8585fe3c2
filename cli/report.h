// What a run tells its user on standard error, and its exit status: one
// line per message, each starting with "lumaglide: ", whatever the paths and
// values it quotes hold.
#pragma once

#include <string>

namespace lumaglide::cli {

constexpr int kExitSuccess = 0;
constexpr int kExitError = 1;  // everything but a bad command line
constexpr int kExitUsage = 2;  // a bad command line

// The error message; returns `code`, the run's exit status.
int fail(const std::string& message, int code = kExitError);
// What the run does that a user may not expect, and goes on.
void note(const std::string& message);
// What a run reports as it ends, that is neither a failure nor a note (a
// batch's summary).
void tell(const std::string& message);
void warning(const std::string& message);

// Ends a run that a stop request stopped, once it has cleaned up: one line
// ("interrupted") when the user asked for it, none for a closed pipe; then
// the process ends as the signal does.
[[noreturn]] void endStopped();

// The message for a callback of the filter that reported failure.
std::string procFailed(const char* proc, int result, const std::string& where);

}  // namespace lumaglide::cli
