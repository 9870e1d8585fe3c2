// Messages on standard error.
#include "cli/report.h"

#include <cstdio>

#include "platform/signals.h"
#include "platform/text.h"

namespace lumaglide::cli {
namespace {

// The whole message goes through printable(), so callers pass paths and values as they are.
void say(const char* kind, const std::string& message) {
    std::fprintf(stderr, "lumaglide: %s%s\n", kind, platform::printable(message).c_str());
}

}  // namespace

int fail(const std::string& message, int code) {
    say("", message);
    return code;
}

void note(const std::string& message) { say("note: ", message); }

void tell(const std::string& message) { say("", message); }

void warning(const std::string& message) { say("warning: ", message); }

void endStopped() {
    if (platform::stoppedByUser()) say("", "interrupted");
    // Flushed by hand, because a process that ends by a signal does not flush its streams.
    std::fflush(stderr);
    platform::exitBySignal(platform::stopSignal());
}

// `where` follows "failed" directly, so it has to bring its own leading space, or be empty.
std::string procFailed(const char* proc, int result, const std::string& where) {
    return "the filter failed" + where + ": its " + proc + " returned " + std::to_string(result);
}

}  // namespace lumaglide::cli
