// The few operating-system services the host side needs: loading a module,
// finding the running program, and opening files by UTF-8 path.
#pragma once

#include <cstdio>
#include <string>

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

// The folder of the running executable, with a trailing separator.
std::string executableDirectory();

// fopen with a UTF-8 path on every system.
std::FILE* openFile(const std::string& path, const char* mode);

// Whether the stream is an interactive terminal.
bool isTerminal(std::FILE* stream);

// Puts the stream into binary mode (Windows translates line ends otherwise).
void setBinaryMode(std::FILE* stream);

}  // namespace lumaglide::hostside
