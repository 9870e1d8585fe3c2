// Loading a module and finding the running program, on Windows and POSIX.
#include "hostside/platform.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#endif

namespace lumaglide::hostside {

#if defined(_WIN32)

// Wraps the system's calls for loading a library, looking up its symbols and finding the program's
// folder, once for Windows and once for POSIX. Paths are UTF-8 outside and are converted to and
// from UTF-16 around the Windows calls. A DynamicLibrary holds at most one handle: open closes the
// former one first, and the destructor closes the last, after which pointers from symbol must not
// be used.
std::wstring widen(const std::string& s) {
    if (s.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

std::string narrow(const std::wstring& w) {
    if (w.empty()) return {};
    // The first call only measures. As the length is given explicitly, no terminator is counted
    // and n is the exact size of the result.
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

bool DynamicLibrary::open(const std::string& path, std::string& error) {
    close();
    handle_ = LoadLibraryW(widen(path).c_str());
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

std::string executableDirectory() {
    std::wstring path(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // On failure n is 0, the path becomes empty, no separator is found and the current folder is
    // returned.
    path.resize(n);
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::string(".\\") : narrow(path.substr(0, slash + 1));
}

#else

bool DynamicLibrary::open(const std::string& path, std::string& error) {
    close();
    // A bare name would be searched on the library path; a module is a file.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    // RTLD_NOW resolves the module's undefined symbols here, so a missing one fails the load with
    // a reason and not a later call. RTLD_LOCAL keeps its symbols from serving libraries loaded
    // afterwards.
    handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        // dlerror clears its message when read, so it is called once and the result kept.
        const char* why = dlerror();
        error = why ? why : "cannot load";
    }
    return handle_ != nullptr;
}

void* DynamicLibrary::symbol(const char* name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

void DynamicLibrary::close() {
    if (handle_) dlclose(handle_);
    handle_ = nullptr;
}

std::string executableDirectory() {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "./";
    // readlink writes no terminator, so the string is built from the returned length.
    const std::string p(path, static_cast<size_t>(n));
    // Keeps the slash: /usr/bin/tool gives /usr/bin/, ready for a file name to be appended.
    return p.substr(0, p.find_last_of('/') + 1);
}

#endif

DynamicLibrary::~DynamicLibrary() { close(); }

}  // namespace lumaglide::hostside
