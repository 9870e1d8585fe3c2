// Operating-system services of the host side, for Windows and POSIX.
#include "host/platform.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>
#else
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#endif

namespace lumaglide::hostside {

#if defined(_WIN32)
namespace {

// Gives the host side one set of system services: loading libraries, locating and opening files,
// reading arguments and running a child program with redirected streams. Each platform branch
// implements the same functions, and the code after the branches builds on whichever close and
// toPath was compiled. On Windows, paths and arguments are UTF-8 in the interface and pass through
// the two converters here on their way to and from the wide-character calls; on POSIX their bytes
// are used unchanged.
std::wstring widen(const std::string& s) {
    if (s.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

std::string narrow(const std::wstring& w) {
    // The conversion call treats a length of zero as an error, so empty text returns early.
    if (w.empty()) return {};
    // The first call only measures. As the length is given explicitly, n counts no terminator and
    // the string gets exactly the converted bytes. For UTF-8 the last two arguments must be null.
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

}  // namespace

// Releases any library already held first, so one object owns at most one. The error is written
// only on failure.
bool DynamicLibrary::open(const std::string& path, std::string& error) {
    close();
    handle_ = LoadLibraryW(widen(path).c_str());
    if (!handle_) error = "cannot load (Windows error " + std::to_string(GetLastError()) + ")";
    return handle_ != nullptr;
}

// A pointer from here is valid only while the library stays loaded, so not after close or another
// open.
void* DynamicLibrary::symbol(const char* name) const {
    return handle_ ? reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name)) : nullptr;
}

// Clearing the handle makes a second close do nothing, which matters because open and the
// destructor both call it.
void DynamicLibrary::close() {
    if (handle_) FreeLibrary(static_cast<HMODULE>(handle_));
    handle_ = nullptr;
}

std::string executableDirectory() {
    std::wstring path(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // The call returns the length without the terminator, so this cuts off the unused rest of the
    // buffer.
    path.resize(n);
    const size_t slash = path.find_last_of(L"\\/");
    // Keeps the trailing separator so that a file name can be appended directly: C:\tools\app.exe
    // gives C:\tools\.
    return slash == std::wstring::npos ? std::string(".\\") : narrow(path.substr(0, slash + 1));
}

std::FILE* openFile(const std::string& path, const char* mode) {
    return _wfopen(widen(path).c_str(), widen(mode).c_str());
}

bool isTerminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }

// Ignores the arguments of main, which come in the process's code page, and splits the wide
// command line instead. Starting at 1 leaves out the program name, as the POSIX branch does.
std::vector<std::string> programArguments(int, char**) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> args;
    for (int i = 1; wide && i < count; ++i) args.push_back(narrow(wide[i]));
    // The pointers and their strings are one block, freed by a single call.
    if (wide) LocalFree(wide);
    return args;
}

// Gives -1 for a pipe, a console or a failed query, so 0 means a regular file that is empty.
int64_t regularFileSize(std::FILE* stream) {
    struct _stat64 st;
    if (_fstat64(_fileno(stream), &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG) return -1;
    return st.st_size;
}

namespace {

std::filesystem::path toPath(const std::string& s) { return std::filesystem::path(widen(s)); }

// Quotes one argument so that the C runtime's parser gives it back unchanged.
std::wstring quoteArgument(const std::wstring& arg) {
    // Backslashes alone need no quoting, but an empty argument does, or it would vanish from the
    // command line.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
    std::wstring q = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special to the parser only before a quote. There the run is doubled and
        // one more escapes the quote, so two backslashes and a quote become five and the quote;
        // before any other character the run is copied as it is.
        q.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        q.push_back(c);
    }
    // The closing quote follows, so a trailing run is doubled to keep it from escaping that quote.
    q.append(backslashes * 2, L'\\');
    q.push_back(L'"');
    return q;
}

HANDLE openStandardFile(const std::string& path, bool write) {
    // TRUE makes the handle inheritable; without it the child could not use the file as its
    // stream.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    return CreateFileW(widen(path).c_str(), write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       &sa, write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

// Waits for the program to end and returns its exit code, or -1 if it was not started. An empty
// path leaves the child this process's own stream.
int runProgram(const std::string& program, const std::vector<std::string>& arguments, const std::string& stdinPath,
               const std::string& stdoutPath, const std::string& stderrPath) {
    std::wstring commandLine = quoteArgument(widen(program));
    for (const std::string& a : arguments) commandLine += L" " + quoteArgument(widen(a));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    HANDLE in = stdinPath.empty() ? GetStdHandle(STD_INPUT_HANDLE) : openStandardFile(stdinPath, false);
    HANDLE out = stdoutPath.empty() ? GetStdHandle(STD_OUTPUT_HANDLE) : openStandardFile(stdoutPath, true);
    HANDLE err = stderrPath.empty() ? GetStdHandle(STD_ERROR_HANDLE) : openStandardFile(stderrPath, true);
    si.hStdInput = in;
    si.hStdOutput = out;
    si.hStdError = err;
    PROCESS_INFORMATION pi{};
    // With no application name given, the program is the first item of the command line. The call
    // may write into that buffer, so it gets the string's own storage. Handle inheritance must be
    // on for the redirected streams.
    const BOOL started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                        &si, &pi);
    DWORD code = static_cast<DWORD>(-1);
    if (started) {
        WaitForSingleObject(pi.hProcess, INFINITE);
        GetExitCodeProcess(pi.hProcess, &code);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    // Only handles opened here are closed; the standard ones still belong to this process.
    if (!stdinPath.empty() && in != INVALID_HANDLE_VALUE) CloseHandle(in);
    if (!stdoutPath.empty() && out != INVALID_HANDLE_VALUE) CloseHandle(out);
    if (!stderrPath.empty() && err != INVALID_HANDLE_VALUE) CloseHandle(err);
    return started ? static_cast<int>(code) : -1;
}

// Stops the C runtime from translating line ends, which would alter binary data.
void setBinaryMode(std::FILE* stream) { _setmode(_fileno(stream), _O_BINARY); }

#else

bool DynamicLibrary::open(const std::string& path, std::string& error) {
    close();
    // A bare name would be searched on the library path; a module is a file.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    // RTLD_NOW resolves the module's functions at once, so a missing one fails here and not at its
    // first call. RTLD_LOCAL keeps its symbols from serving libraries loaded later.
    handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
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
    // readlink adds no terminator, so the string below is built from the returned length. On
    // failure the current directory stands in.
    if (n <= 0) return "./";
    const std::string p(path, static_cast<size_t>(n));
    return p.substr(0, p.find_last_of('/') + 1);
}

std::FILE* openFile(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

bool isTerminal(std::FILE* stream) { return isatty(fileno(stream)) != 0; }

// With argc 0 there is no program name to skip, and the range is empty.
std::vector<std::string> programArguments(int argc, char** argv) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

int64_t regularFileSize(std::FILE* stream) {
    struct stat st;
    if (fstat(fileno(stream), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return st.st_size;
}

namespace {
std::filesystem::path toPath(const std::string& s) { return std::filesystem::path(s); }
}  // namespace

int runProgram(const std::string& program, const std::vector<std::string>& arguments, const std::string& stdinPath,
               const std::string& stdoutPath, const std::string& stderrPath) {
    // The pointers borrow the callers' strings, which outlive the call. The list is built before
    // fork so that the child need not allocate for it.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        auto redirect = [](const std::string& path, int fd, int flags) {
            if (path.empty()) return;
            const int f = ::open(path.c_str(), flags, 0644);
            // _exit ends the child without flushing stdio buffers copied from the parent, whose
            // pending output would otherwise appear twice.
            if (f < 0 || dup2(f, fd) < 0) _exit(127);
            ::close(f);
        };
        redirect(stdinPath, 0, O_RDONLY);
        redirect(stdoutPath, 1, O_WRONLY | O_CREAT | O_TRUNC);
        redirect(stderrPath, 2, O_WRONLY | O_CREAT | O_TRUNC);
        // execv returns only if it failed, so a program that cannot be run gives exit code 127. It
        // takes the path as given, without searching PATH.
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    // A signal can interrupt the wait while the child still runs, so EINTR tries again.
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    // A child ended by a signal has no exit code and gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// POSIX streams do not translate line ends, so there is nothing to switch.
void setBinaryMode(std::FILE*) {}

#endif

DynamicLibrary::~DynamicLibrary() { close(); }

// Compares the files themselves, so two spellings or a link can match. The error code form keeps a
// missing file from throwing; the answer is then false.
bool sameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    return std::filesystem::equivalent(toPath(a), toPath(b), ec) && !ec;
}

}  // namespace lumaglide::hostside
