// Starting a program from a test, with its standard streams in files.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace lumaglide::test {

// How the program's standard streams are set up: taken from or sent to files
// (an empty path: inherited).
struct ProcessSetup {
    std::string stdinPath, stdoutPath, stderrPath;
    bool appendStdout = false;  // standard output appends to its file instead of emptying it
#if !defined(_WIN32)
    std::function<void()> inChild;  // runs in the child just before the program (limits, closed streams)
#endif
};

// Runs a program with the given arguments. Returns its exit code, or -1 when
// it could not be started or did not exit normally.
int runProgram(const std::string& program, const std::vector<std::string>& arguments, const ProcessSetup& setup);
int runProgram(const std::string& program, const std::vector<std::string>& arguments,
               const std::string& stdinPath, const std::string& stdoutPath, const std::string& stderrPath);

}  // namespace lumaglide::test
