// ffmpeg as a child of the run.
#include "cli/ffmpeg_process.h"

namespace lumaglide::cli {

using platform::File;

void LastLine::start(File& from) {
    thread_ = std::thread([this, &from] {
        char buffer[4096];
        std::string pending;
        size_t got = 0;
        while (from.read(buffer, sizeof buffer, got) == File::Io::Done) {
            pending.append(buffer, got);
            for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
                if (end > 0 && pending.find_first_not_of(" \r", 0) < end) line_ = pending.substr(0, end);
            if (pending.size() > 4096) pending.erase(0, pending.size() - 4096);
        }
        if (!pending.empty()) line_ = pending;
        while (!line_.empty() && (line_.back() == '\r' || line_.back() == ' ')) line_.pop_back();
    });
}

const std::string& LastLine::line() {
    if (thread_.joinable()) thread_.join();
    return line_;
}

FfmpegProcess::~FfmpegProcess() {
    stop();
    process.wait();
    said_.line();
}

bool FfmpegProcess::start(const std::string& program, const std::vector<std::string>& arguments,
                          platform::ChildProcess::Pipes pipes, std::string& error) {
    pipes.error = true;
    if (!process.start(program, arguments, pipes, error)) return false;
    said_.start(process.error());
    return true;
}

void FfmpegProcess::stop() { stoppedByUs_ = process.stop() || stoppedByUs_; }

std::string FfmpegProcess::failure(const char* step, bool anyError) {
    if (!process.started()) return {};
    const int status = process.wait();
    const std::string& line = said_.line();
    if ((status == 0 && !(anyError && !line.empty())) || stoppedByUs_) return {};
    return std::string("ffmpeg failed to ") + step + (line.empty() ? "" : ": " + line) +
           (status < 0 ? " (ended by a signal)" : status > 0 ? " (exit status " + std::to_string(status) + ")" : "");
}

}  // namespace lumaglide::cli
