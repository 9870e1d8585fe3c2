// Starting a program from a test, with its standard streams in files or
// pipes, bounded in time (the tests' one time limit, support/time_limit.h)
// and on POSIX in the size of the files it writes, so that a program that
// misbehaves cannot hang the test or fill the disk.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/time_limit.h"

namespace lumaglide::test {

// How the program's standard streams are set up: taken from or sent to files
// (an empty path: inherited), or pipes the test writes and reads.
struct ProcessSetup {
    std::string stdinPath, stdoutPath, stderrPath;
    bool appendStdout = false;  // standard output appends to its file instead of emptying it
    bool pipeStdin = false;     // the test writes standard input through Process::feed
    bool pipeStdout = false;    // the test reads standard output through Process::readOutput
    std::string directory;      // the program's current folder; empty: this one's
#if !defined(_WIN32)
    int64_t fileSizeLimit = int64_t{1} << 28;  // the largest file it may write
    std::function<void()> inChild;  // runs in the child just before the program (limits, closed streams)
#endif
};

// How a program ended.
struct Exit {
    int code = -1;          // its exit code; -1 when it did not exit normally
    int signal = 0;         // POSIX: the signal that ended it
    bool timedOut = false;  // killed at the time limit
    double seconds = 0;     // from its start to its end
    int64_t maxResidentKiB = -1;  // POSIX: its peak resident memory
};

class Process {
public:
    Process(const std::string& program, const std::vector<std::string>& arguments, const ProcessSetup& setup);
    ~Process();  // kills the program if it still runs
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool started() const { return started_; }
    // Writes to the program's standard input; false once it no longer reads.
    bool feed(const std::string& bytes);
    void closeInput();
#if !defined(_WIN32)
    // The bytes fed that the program has not read yet.
    size_t unreadInput() const;
#endif
    // Reads up to `size` bytes of its standard output (fewer at its end).
    std::string readOutput(size_t size);
    void closeOutput();
    // Sends Ctrl-C (POSIX: SIGINT).
    void interrupt();
#if !defined(_WIN32)
    // Sends the signal to the program, or to its process group (one that
    // `inChild` made with setpgid); the program's process id.
    void signal(int number, bool group = false);
    int id() const { return pid_; }
#endif
    // Waits for the end, within the time limit.
    Exit wait();

private:
    bool started_ = false, waited_ = false;
    double startTime_ = 0;
    Exit exit_;
#if defined(_WIN32)
    void* process_ = nullptr;
    void* input_ = nullptr;
    void* output_ = nullptr;
#else
    int pid_ = -1;
    int input_ = -1, output_ = -1;
#endif
};

// Runs a program to its end.
Exit runProcess(const std::string& program, const std::vector<std::string>& arguments, const ProcessSetup& setup);

}  // namespace lumaglide::test
