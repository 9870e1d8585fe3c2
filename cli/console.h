// The console services of the command line: its arguments, its files by
// UTF-8 path, terminals, binary mode, file identity and cutting a file back.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace lumaglide::cli {

// The program's arguments as UTF-8, without the program name.
std::vector<std::string> programArguments(int argc, char** argv);

// Text as a one-line message may quote it: control characters escaped
// ("\r", "\n", "\t", "\x1b"), everything else (UTF-8 too) as it is.
std::string printable(const std::string& text);

// fopen with a UTF-8 path on every system.
std::FILE* openFile(const std::string& path, const char* mode);

// Size of a regular file, or -1 for anything else (a pipe, a terminal).
int64_t regularFileSize(std::FILE* stream);

// What a path or a stream is, compared by identity rather than by name:
// device and inode on POSIX, volume serial number and file index on Windows.
// Only regular files can be the same file; pipes, terminals and devices such
// as /dev/null never are. A path that does not exist yet is identified by its
// folder and its name, so that two names of one new file still match.
struct FileIdentity {
    enum class Kind { Other, Regular, Missing } kind = Kind::Other;
    uint64_t volume = 0, index = 0;  // of the file; of its folder when Missing
    std::string name;                // Missing: the file's name within its folder
};

FileIdentity identityOf(const std::string& path);
FileIdentity identityOf(std::FILE* stream);
bool sameFile(const FileIdentity& a, const FileIdentity& b);

// Whether the stream's descriptor is open (a parent may start us with it closed).
bool isOpen(std::FILE* stream);

// Whether the stream is an interactive terminal.
bool isTerminal(std::FILE* stream);

// Puts the stream into binary mode (Windows translates line ends otherwise).
void setBinaryMode(std::FILE* stream);

// Where the next write to a regular file lands (its end when it was opened
// for appending), or -1 for anything else.
int64_t writeOffset(std::FILE* stream);

// Cuts a regular file back to `size` bytes and puts the position there.
bool truncateFile(std::FILE* stream, int64_t size);

}  // namespace lumaglide::cli
