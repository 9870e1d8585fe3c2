// One ffmpeg (or ffprobe) that a media run starts: the process, with its
// standard error read on a thread of its own, so that the program never
// waits for its reader, and what it said kept for the message of a failure.
#pragma once

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/process.h"

namespace lumaglide::cli {

// The lines a program writes on its standard error: the first ones, where
// the reason for a failure is, and the last.
class ErrorLines {
public:
    ~ErrorLines() { wait(); }
    void start(platform::File& from);
    // Waits for the program's end of the stream; the lines, without their
    // line ends, empty lines left out.
    const std::vector<std::string>& lines();

private:
    void wait();

    std::thread thread_;
    std::vector<std::string> lines_;
};

class FfmpegProcess {
public:
    ~FfmpegProcess();

    // Starts the program; `verbose` prints its command first.
    bool start(const std::string& program, const std::vector<std::string>& arguments,
               platform::ChildProcess::Pipes pipes, bool verbose, std::string& error);
    // Ends it at once; a failure it then shows is not reported.
    void stop();
    // Waits for its end; its exit status (-1 for a signal).
    int wait() { return process.wait(); }
    // Its failure, in a message that names the step, with the line of its
    // log that gives the reason; empty when it succeeded (or was stopped by
    // this run or by a stop request). `anyError`: an error it reports counts
    // even when it exits with 0, as ffmpeg does after a failed write.
    std::string failure(const std::string& step, bool anyError = false);
    // The reason it gave, from its log.
    std::string reason();

    platform::ChildProcess process;

private:
    ErrorLines said_;
    bool stoppedByUs_ = false;
};

}  // namespace lumaglide::cli
