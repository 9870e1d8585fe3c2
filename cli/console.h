// The console services of the command line: its arguments, its files by
// UTF-8 path, terminals, binary mode and file identity.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace lumaglide::cli {

// The program's arguments as UTF-8, without the program name.
std::vector<std::string> programArguments(int argc, char** argv);

// fopen with a UTF-8 path on every system.
std::FILE* openFile(const std::string& path, const char* mode);

// Size of a regular file, or -1 for anything else (a pipe, a terminal).
int64_t regularFileSize(std::FILE* stream);

// True when both paths name the same existing file.
bool sameFile(const std::string& a, const std::string& b);

// Whether the stream is an interactive terminal.
bool isTerminal(std::FILE* stream);

// Puts the stream into binary mode (Windows translates line ends otherwise).
void setBinaryMode(std::FILE* stream);

}  // namespace lumaglide::cli
