// ffmpeg as a child of the run.
#include "cli/ffmpeg_process.h"

#include "cli/media.h"
#include "cli/report.h"
#include "platform/signals.h"

namespace lumaglide::cli {

using platform::File;

namespace {

// The lines kept of a program's log: the first ones and the last one.
constexpr size_t kFirstLines = 32;
constexpr size_t kLongestLine = 4096;

}  // namespace

// The thread fills lines_ without a lock, so nothing may read them until wait() has joined it. It
// also holds a reference to `from`, which must stay alive until then.
void ErrorLines::start(File& from) {
    thread_ = std::thread([this, &from] {
        char buffer[4096];
        std::string pending;
        size_t got = 0;
        auto keep = [&](std::string line) {
            while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
            if (line.find_first_not_of(" \r") == std::string::npos) return;
            // At most 33 lines are held: when the 34th comes, size 33 exceeds 32, so the 33rd is
            // dropped and the 34th takes its place.
            if (lines_.size() > kFirstLines) lines_.pop_back();  // the last line so far gives way
            lines_.push_back(line.substr(0, kLongestLine));
        };
        while (from.read(buffer, sizeof buffer, got) == File::Io::Done) {
            pending.append(buffer, got);
            for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
                keep(pending.substr(0, end));
            // What remains is a line still waiting for its end; cutting it bounds the memory used
            // for a program that sends no line end.
            if (pending.size() > kLongestLine) pending.erase(kLongestLine);
        }
        keep(pending);
    });
}

void ErrorLines::wait() {
    if (thread_.joinable()) thread_.join();
}

const std::vector<std::string>& ErrorLines::lines() {
    wait();
    return lines_;
}

// said_ is declared after process and so destroyed before it, which joins the reader while the
// stream it reads still exists.
FfmpegProcess::~FfmpegProcess() {
    stop();
    process.wait();
}

bool FfmpegProcess::start(const std::string& program, const std::vector<std::string>& arguments,
                          platform::ChildProcess::Pipes pipes, bool verbose, std::string& error) {
    if (verbose) note("running " + shellWords(program, arguments));
    pipes.error = true;
    if (!process.start(program, arguments, pipes, error)) return false;
    said_.start(process.error());
    return true;
}

// The call stands left of ||, so a repeated stop still reaches the process, and the flag once set
// stays set.
void FfmpegProcess::stop() { stoppedByUs_ = process.stop() || stoppedByUs_; }

std::string FfmpegProcess::reason() { return reasonLine(said_.lines()); }

std::string FfmpegProcess::failure(const std::string& step, bool anyError) {
    if (!process.started()) return {};
    const int status = process.wait();
    const std::string why = reason();
    // With `anyError`, status 0 and a reason still make a failure. Step "encode", status 1 and
    // reason "disk full" give "ffmpeg failed to encode: disk full (exit status 1)".
    if ((status == 0 && !(anyError && !why.empty())) || stoppedByUs_ || platform::stoppedByUser()) return {};
    return "ffmpeg failed to " + step + (why.empty() ? "" : ": " + why) +
           (status < 0 ? " (ended by a signal)" : status > 0 ? " (exit status " + std::to_string(status) + ")" : "");
}

}  // namespace lumaglide::cli
