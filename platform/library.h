// Loading a module, and finding the running program, beside which the
// module lies.
#pragma once

#include <string>

namespace lumaglide::platform {

class DynamicLibrary {
public:
    DynamicLibrary() = default;
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;
    ~DynamicLibrary();

    // Loads the library from the file the path names, relative to the
    // current folder when it is not absolute (never from a search path); on
    // failure returns false and says why in `error`.
    bool open(const std::string& path, std::string& error);
    void* symbol(const char* name) const;
    void close();

private:
    void* handle_ = nullptr;
};

// The running executable's path, and its folder with a trailing separator;
// empty when the system does not tell them (never the current folder instead).
std::string executablePath();
std::string executableDirectory();

// The path made absolute against the current folder.
std::string absolutePath(const std::string& path);

}  // namespace lumaglide::platform
