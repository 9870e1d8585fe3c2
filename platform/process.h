// Other programs the command line runs (ffmpeg): found on PATH, started
// with an argument vector, never through a shell, with their standard
// streams on pipes, each in a process group of its own and ended by the
// run's first stop request (see signals).
#pragma once

#include <string>
#include <vector>

#include "platform/files.h"

namespace lumaglide::platform {

// The program's path: `name` itself when it holds a folder, else the first
// match on PATH (with ".exe" on Windows); empty when there is none.
std::string findProgram(const std::string& name);

class ChildProcess {
public:
    // Which of its standard streams are pipes to this process; the others
    // are this process's own (standard error always is, unless piped).
    struct Pipes {
        bool input = false, output = false, error = false;
        // A run of this same program, which stops as this one does: each
        // stop signal is passed on to it instead of its being ended by the
        // first (POSIX; on Windows it shares the console, whose Ctrl-C
        // reaches it by itself).
        bool passStops = false;
    };

    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();  // stops it if it still runs

    // Starts `program` with `arguments` (argv[1...]). False with a message.
    bool start(const std::string& program, const std::vector<std::string>& arguments, Pipes pipes,
               std::string& error);
    bool started() const { return started_; }
    bool running() const { return started_ && !waited_; }
    // This side's ends of the pipes: written to its input, read from its
    // output and error.
    File& input() { return input_; }
    File& output() { return output_; }
    File& error() { return error_; }
    // Ends it at once (a program blocked in a write would not heed a
    // request), unless it has ended already. True when it was still running.
    bool stop();
    // Waits for its end: its exit code, or -1 when a signal ended it.
    int wait();

private:
    bool started_ = false, waited_ = false;
    int status_ = -1;
#if defined(_WIN32)
    void* process_ = nullptr;
#else
    int pid_ = -1;
#endif
    File input_, output_, error_;
};

#if defined(_WIN32)
// The command line that gives a Windows program exactly these arguments
// back (as the C runtime parses it).
std::wstring commandLine(const std::string& program, const std::vector<std::string>& arguments);
#endif

}  // namespace lumaglide::platform
