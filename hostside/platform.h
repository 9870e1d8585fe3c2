// The operating-system services the host side needs: loading a module and
// finding the running program (beside which the module lies).
#pragma once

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

#if defined(_WIN32)
// Paths and arguments are UTF-8 inside the programs and UTF-16 for Windows.
std::wstring widen(const std::string& utf8);
std::string narrow(const std::wstring& utf16);
#endif

}  // namespace lumaglide::hostside
