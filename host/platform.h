// The few operating-system services the host side needs: loading a module,
// finding the running program, and opening files by UTF-8 path.
#pragma once

#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

namespace lumaglide::hostside {

class DynamicLibrary {
public:
    DynamicLibrary() = default;
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;
    ~DynamicLibrary();

    // Loads the library; on failure returns false and says why in `error`.
    bool open(const std::string& path, std::string& error);
    void* symbol(const char* name) const;
    void close();

private:
    void* handle_ = nullptr;
};

// The program's arguments as UTF-8, without the program name.
std::vector<std::string> programArguments(int argc, char** argv);

// Size of a regular file, or -1 for anything else (a pipe, a terminal).
int64_t regularFileSize(std::FILE* stream);

// True when both paths name the same existing file.
bool sameFile(const std::string& a, const std::string& b);

// Runs a program with the given arguments and its standard streams taken
// from or sent to files (an empty path: inherited). Returns its exit code,
// or -1 when it could not be started or did not exit normally.
int runProgram(const std::string& program, const std::vector<std::string>& arguments,
               const std::string& stdinPath, const std::string& stdoutPath, const std::string& stderrPath);

// The folder of the running executable, with a trailing separator.
std::string executableDirectory();

// fopen with a UTF-8 path on every system.
std::FILE* openFile(const std::string& path, const char* mode);

// Whether the stream is an interactive terminal.
bool isTerminal(std::FILE* stream);

// Puts the stream into binary mode (Windows translates line ends otherwise).
void setBinaryMode(std::FILE* stream);

}  // namespace lumaglide::hostside
