// Console services of the command line, for Windows and POSIX.
#include "cli/console.h"

#include <filesystem>
#include <system_error>

#include <sys/stat.h>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "hostside/platform.h"
#else
#include <unistd.h>
#endif

namespace lumaglide::cli {

#if defined(_WIN32)

using hostside::narrow;
using hostside::widen;

std::vector<std::string> programArguments(int, char**) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> args;
    for (int i = 1; wide && i < count; ++i) args.push_back(narrow(wide[i]));
    if (wide) LocalFree(wide);
    return args;
}

std::FILE* openFile(const std::string& path, const char* mode) {
    return _wfopen(widen(path).c_str(), widen(mode).c_str());
}

int64_t regularFileSize(std::FILE* stream) {
    struct _stat64 st;
    if (_fstat64(_fileno(stream), &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG) return -1;
    return st.st_size;
}

bool isTerminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }

void setBinaryMode(std::FILE* stream) { _setmode(_fileno(stream), _O_BINARY); }

namespace {
std::filesystem::path toPath(const std::string& s) { return std::filesystem::path(widen(s)); }
}  // namespace

#else

std::vector<std::string> programArguments(int argc, char** argv) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

std::FILE* openFile(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

int64_t regularFileSize(std::FILE* stream) {
    struct stat st;
    if (fstat(fileno(stream), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return st.st_size;
}

bool isTerminal(std::FILE* stream) { return isatty(fileno(stream)) != 0; }

void setBinaryMode(std::FILE*) {}

namespace {
std::filesystem::path toPath(const std::string& s) { return std::filesystem::path(s); }
}  // namespace

#endif

bool sameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    return std::filesystem::equivalent(toPath(a), toPath(b), ec) && !ec;
}

}  // namespace lumaglide::cli
