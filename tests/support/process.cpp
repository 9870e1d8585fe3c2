// Starting a program with redirected standard streams, on Windows and POSIX.
#include "support/process.h"

#if defined(_WIN32)
#include <windows.h>

#include "hostside/platform.h"
#else
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace lumaglide::test {

#if defined(_WIN32)
namespace {

using hostside::widen;

// Quotes one argument so that the C runtime's parser gives it back unchanged.
std::wstring quoteArgument(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
    std::wstring q = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        q.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        q.push_back(c);
    }
    q.append(backslashes * 2, L'\\');
    q.push_back(L'"');
    return q;
}

enum class Open { Read, Write, Append };

HANDLE openStandardFile(const std::string& path, Open how) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    const DWORD access = how == Open::Read ? GENERIC_READ : how == Open::Write ? GENERIC_WRITE : FILE_APPEND_DATA;
    const DWORD disposition = how == Open::Read ? OPEN_EXISTING : how == Open::Write ? CREATE_ALWAYS : OPEN_ALWAYS;
    return CreateFileW(widen(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

int runProgram(const std::string& program, const std::vector<std::string>& arguments, const ProcessSetup& setup) {
    const std::string &stdinPath = setup.stdinPath, &stdoutPath = setup.stdoutPath, &stderrPath = setup.stderrPath;
    std::wstring commandLine = quoteArgument(widen(program));
    for (const std::string& a : arguments) commandLine += L" " + quoteArgument(widen(a));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    HANDLE in = stdinPath.empty() ? GetStdHandle(STD_INPUT_HANDLE) : openStandardFile(stdinPath, Open::Read);
    HANDLE out = stdoutPath.empty() ? GetStdHandle(STD_OUTPUT_HANDLE)
                                    : openStandardFile(stdoutPath, setup.appendStdout ? Open::Append : Open::Write);
    HANDLE err = stderrPath.empty() ? GetStdHandle(STD_ERROR_HANDLE) : openStandardFile(stderrPath, Open::Write);
    si.hStdInput = in;
    si.hStdOutput = out;
    si.hStdError = err;
    PROCESS_INFORMATION pi{};
    const BOOL started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                        &si, &pi);
    DWORD code = static_cast<DWORD>(-1);
    if (started) {
        WaitForSingleObject(pi.hProcess, INFINITE);
        GetExitCodeProcess(pi.hProcess, &code);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    if (!stdinPath.empty() && in != INVALID_HANDLE_VALUE) CloseHandle(in);
    if (!stdoutPath.empty() && out != INVALID_HANDLE_VALUE) CloseHandle(out);
    if (!stderrPath.empty() && err != INVALID_HANDLE_VALUE) CloseHandle(err);
    return started ? static_cast<int>(code) : -1;
}

#else

int runProgram(const std::string& program, const std::vector<std::string>& arguments, const ProcessSetup& setup) {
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
            if (f < 0 || dup2(f, fd) < 0) _exit(127);
            ::close(f);
        };
        redirect(setup.stdinPath, 0, O_RDONLY);
        redirect(setup.stdoutPath, 1, O_WRONLY | O_CREAT | (setup.appendStdout ? O_APPEND : O_TRUNC));
        redirect(setup.stderrPath, 2, O_WRONLY | O_CREAT | O_TRUNC);
        if (setup.inChild) setup.inChild();
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

#endif

int runProgram(const std::string& program, const std::vector<std::string>& arguments, const std::string& stdinPath,
               const std::string& stdoutPath, const std::string& stderrPath) {
    ProcessSetup setup;
    setup.stdinPath = stdinPath;
    setup.stdoutPath = stdoutPath;
    setup.stderrPath = stderrPath;
    return runProgram(program, arguments, setup);
}

}  // namespace lumaglide::test
