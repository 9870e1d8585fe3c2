// One ffmpeg (or ffprobe) that a media run starts: the process, with its
// standard error read on a thread of its own, so that the program never
// waits for its reader, and what it said kept for the message of a failure.
#pragma once

#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/process.h"

namespace lumaglide::cli {

// The last line a program wrote on its standard error.
class LastLine {
public:
    void start(platform::File& from);
    // Waits for the program's end of the stream.
    const std::string& line();

private:
    std::thread thread_;
    std::string line_;
};

class FfmpegProcess {
public:
    ~FfmpegProcess();

    bool start(const std::string& program, const std::vector<std::string>& arguments,
               platform::ChildProcess::Pipes pipes, std::string& error);
    // Ends it at once; a failure it then shows is not reported.
    void stop();
    // Its failure, in a message that names the step; empty when it succeeded
    // (or was stopped by this run). `anyError`: an error it reports counts
    // even when it exits with 0, as ffmpeg does after a failed write.
    std::string failure(const char* step, bool anyError = false);

    platform::ChildProcess process;

private:
    LastLine said_;
    bool stoppedByUs_ = false;
};

}  // namespace lumaglide::cli
