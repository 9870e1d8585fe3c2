// Loading a module and finding the running program, on Windows and POSIX.
#include "platform/library.h"

#include <filesystem>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>

#include "platform/text.h"
#else
#include <dlfcn.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#endif

namespace lumaglide::platform {

#if defined(_WIN32)

// Loads modules and finds the folder of the running program, with one implementation for Windows
// and one for POSIX. open() first makes the path absolute through absolutePath, then keeps the
// loaded handle, which symbol() looks names up in and close() gives back. If the path cannot be
// made absolute, it is returned as it came, and the load itself then reports any problem.
std::string absolutePath(const std::string& path) {
    std::error_code e;
    const std::filesystem::path p = std::filesystem::absolute(std::filesystem::path(widen(path)), e);
    return e ? path : narrow(p.wstring());
}

bool DynamicLibrary::open(const std::string& path, std::string& error) {
    // A second open() lets go of the first library, so pointers that symbol() gave out for it must
    // not be used afterwards.
    close();
    // A relative name would be looked for beside the program first.
    handle_ = LoadLibraryExW(widen(absolutePath(path)).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!handle_) error = "cannot load (Windows error " + std::to_string(GetLastError()) + ")";
    return handle_ != nullptr;
}

void* DynamicLibrary::symbol(const char* name) const {
    return handle_ ? reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name)) : nullptr;
}

void DynamicLibrary::close() {
    if (handle_) FreeLibrary(static_cast<HMODULE>(handle_));
    handle_ = nullptr;
}

std::string executablePath() {
    std::wstring path(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(n);
    return narrow(path);
}

std::string executableDirectory() {
    const std::string path = executablePath();
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string(".\\") : path.substr(0, slash + 1);
}

#else

std::string absolutePath(const std::string& path) {
    std::error_code e;
    const std::filesystem::path p = std::filesystem::absolute(path, e);
    return e ? path : p.string();
}

bool DynamicLibrary::open(const std::string& path, std::string& error) {
    close();
    // A bare name would be searched on the library path; a module is a file.
    handle_ = dlopen(absolutePath(path).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* why = dlerror();
        // dlerror may return null, which a std::string must not be built from.
        error = why ? why : "cannot load";
    }
    return handle_ != nullptr;
}

void* DynamicLibrary::symbol(const char* name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

void DynamicLibrary::close() {
    if (handle_) dlclose(handle_);
    handle_ = nullptr;
}

// The kernel's link to the program, or else (no /proc: a bare container,
// some chroots) the path the program was started by, resolved; empty when
// neither tells it.
std::string executablePath() {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n > 0) return std::string(path, static_cast<size_t>(n));
    const char* started = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
    if (started && realpath(started, path)) return path;
    return "";
}

// Never the current folder, where anyone may have left a module.
std::string executableDirectory() {
    const std::string p = executablePath();
    return p.empty() ? "" : p.substr(0, p.find_last_of('/') + 1);
}

#endif

DynamicLibrary::~DynamicLibrary() { close(); }

}  // namespace lumaglide::platform
