// Starting a program from a test, with its standard streams in files.
#pragma once

#include <string>
#include <vector>

namespace lumaglide::test {

// Runs a program with the given arguments and its standard streams taken
// from or sent to files (an empty path: inherited). Returns its exit code,
// or -1 when it could not be started or did not exit normally.
int runProgram(const std::string& program, const std::vector<std::string>& arguments,
               const std::string& stdinPath, const std::string& stdoutPath, const std::string& stderrPath);

}  // namespace lumaglide::test
