// Running other programs, on Windows and POSIX.
#include "platform/process.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/signals.h"

#if defined(_WIN32)
#include <windows.h>

#include "platform/text.h"
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Finds programs on the PATH, starts them with chosen standard streams piped, ends or awaits them,
// and replaces or removes files. start() makes a pipe for each requested stream, gives one end to
// the child and keeps the other in input_, output_ or error_. wait() collects the exit status once
// and remembers it, and the destructor kills and collects a child that is still running. On POSIX
// the child receives this process's environment through the variable declared here.
extern char** environ;
#endif

namespace lumaglide::platform {

#if defined(_WIN32)

namespace {

// Quotes one argument so that the C runtime's parser gives it back unchanged.
std::wstring quoteArgument(const std::wstring& arg) {
    // An empty argument must still be quoted, or it would vanish from the command line.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
    std::wstring q = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special only before a quote: there they are doubled and one more escapes
        // the quote, so one backslash and a quote become three and a quote. Before other
        // characters they stay as they are.
        q.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        q.push_back(c);
    }
    // Backslashes at the end are doubled, or the last one would escape the closing quote.
    q.append(backslashes * 2, L'\\');
    q.push_back(L'"');
    return q;
}

bool isFile(const std::wstring& path) {
    const DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

std::wstring commandLine(const std::string& program, const std::vector<std::string>& arguments) {
    std::wstring line = quoteArgument(widen(program));
    for (const std::string& a : arguments) line += L" " + quoteArgument(widen(a));
    return line;
}

std::string findProgram(const std::string& name) {
    if (name.find_first_of("\\/:") != std::string::npos) return isFile(widen(name)) ? name : std::string();
    const char* path = std::getenv("PATH");
    // "tool" is looked for as "tool.exe", while "tool.exe" stays as it is.
    const std::string file = name.size() > 4 && name.compare(name.size() - 4, 4, ".exe") == 0 ? name : name + ".exe";
    for (std::string rest = path ? path : ""; !rest.empty();) {
        const size_t end = rest.find(';');
        std::string folder = rest.substr(0, end);
        rest = end == std::string::npos ? "" : rest.substr(end + 1);
        if (folder.empty()) continue;
        const std::string candidate = folder + "\\" + file;
        if (isFile(widen(candidate))) return candidate;
    }
    return {};
}

bool ChildProcess::start(const std::string& program, const std::vector<std::string>& arguments, Pipes pipes,
                         std::string& error) {
    std::wstring line = commandLine(program, arguments);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE child[3] = {GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE), GetStdHandle(STD_ERROR_HANDLE)};
    HANDLE ours[3] = {};
    const bool piped[3] = {pipes.input, pipes.output, pipes.error};
    for (int i = 0; i < 3; ++i) {
        if (!piped[i]) continue;
        HANDLE read = nullptr, write = nullptr;
        // The video streams get the pipe size of frames; the error stream the system's.
        if (!CreatePipe(&read, &write, &inherit, i < 2 ? static_cast<DWORD>(kFramePipeBytes) : 0)) {
            error = "cannot make a pipe";
            return false;
        }
        child[i] = i == 0 ? read : write;
        ours[i] = i == 0 ? write : read;
        SetHandleInformation(ours[i], HANDLE_FLAG_INHERIT, 0);
    }
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = child[0];
    si.hStdOutput = child[1];
    si.hStdError = child[2];
    PROCESS_INFORMATION pi{};
    // A process group of its own: the console's Ctrl-C reaches this program,
    // which ends the child itself; a run that stops as this one does shares
    // the console's group, and so its Ctrl-C.
    started_ = CreateProcessW(widen(program).c_str(), line.data(), nullptr, nullptr, TRUE,
                              pipes.passStops ? 0 : CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &si, &pi);
    const DWORD code = GetLastError();
    for (int i = 0; i < 3; ++i)
        if (piped[i]) CloseHandle(child[i]);
    File* ends[3] = {&input_, &output_, &error_};
    for (int i = 0; i < 3; ++i)
        if (piped[i]) *ends[i] = File::adopt(ours[i]);
    if (!started_) {
        error = "cannot start " + program + " (Windows error " + std::to_string(code) + ")";
        return false;
    }
    CloseHandle(pi.hThread);
    process_ = pi.hProcess;
    if (!pipes.passStops) addStoppedChild(reinterpret_cast<intptr_t>(process_));
    return true;
}

bool ChildProcess::stop() {
    if (!running()) return false;
    // A zero timeout only asks whether the process has already ended. Its handle stays open for
    // wait() to collect the exit code.
    if (WaitForSingleObject(process_, 0) == WAIT_OBJECT_0) return false;
    TerminateProcess(process_, 1);
    return true;
}

int ChildProcess::wait() {
    if (!started_ || waited_) return status_;
    waited_ = true;
    WaitForSingleObject(process_, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    removeStoppedChild(reinterpret_cast<intptr_t>(process_));
    CloseHandle(process_);
    process_ = nullptr;
    status_ = static_cast<int>(code);
    return status_;
}


#else

std::string findProgram(const std::string& name) {
    auto runnable = [](const std::string& p) {
        struct stat st;
        // The test for a regular file matters because folders usually carry the execute permission
        // too.
        return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(p.c_str(), X_OK) == 0;
    };
    if (name.find('/') != std::string::npos) return runnable(name) ? name : std::string();
    const char* path = std::getenv("PATH");
    for (std::string rest = path ? path : "/usr/bin:/bin"; !rest.empty();) {
        const size_t end = rest.find(':');
        std::string folder = rest.substr(0, end);
        rest = end == std::string::npos ? "" : rest.substr(end + 1);
        // An empty PATH entry means the current folder, so ":/bin" tries "./name" first.
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
        if (runnable(candidate)) return candidate;
    }
    return {};
}

bool ChildProcess::start(const std::string& program, const std::vector<std::string>& arguments, Pipes pipes,
                         std::string& error) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int fds[3][2] = {{-1, -1}, {-1, -1}, {-1, -1}};
    const bool piped[3] = {pipes.input, pipes.output, pipes.error};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int i = 0; i < 3; ++i) {
        if (!piped[i]) continue;
        if (pipe2(fds[i], O_CLOEXEC) != 0) {
            error = std::string("cannot make a pipe: ") + std::strerror(errno);
            posix_spawn_file_actions_destroy(&actions);
            return false;
        }
        posix_spawn_file_actions_adddup2(&actions, fds[i][i == 0 ? 0 : 1], i);
    }
    // A program whose reader went away ends, as it would in a shell's pipe;
    // a file-size limit stays a failed write for it too, as for this one.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // A process group of its own: a signal to this program's group (Ctrl-C
    // in a terminal) reaches this program alone, which ends the child.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    pid_t pid = -1;
    const int result = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    File* ends[3] = {&input_, &output_, &error_};
    for (int i = 0; i < 3; ++i) {
        if (!piped[i]) continue;
        ::close(fds[i][i == 0 ? 0 : 1]);
        *ends[i] = File::adopt(fds[i][i == 0 ? 1 : 0]);
        if (i < 2) ends[i]->growPipe(kFramePipeBytes);  // the video streams; the error stream stays small
    }
    if (result != 0) {
        error = "cannot start " + program + ": " + std::strerror(result);
        return false;
    }
    started_ = true;
    pid_ = pid;
    if (pipes.passStops)
        forwardStops(pid);
    else
        addStoppedChild(pid);
    return true;
}

namespace {

// Whether the child has ended, without reaping it: until it is reaped, its
// process id names it and no other, so that a stop request may still end it.
bool ended(pid_t pid, bool block) {
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | (block ? 0 : WNOHANG)) < 0)
        if (errno != EINTR) return true;
    return info.si_pid == pid;
}

}  // namespace

bool ChildProcess::stop() {
    if (!running() || ended(pid_, false)) return false;
    kill(pid_, SIGKILL);
    return true;
}

int ChildProcess::wait() {
    if (!started_ || waited_) return status_;
    waited_ = true;
    ended(pid_, true);
    removeStoppedChild(pid_);
    stopForwarding(pid_);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return status_;
}


#endif

ChildProcess::~ChildProcess() {
    input_.close();
    if (running()) {
        // Without the kill, wait() would block for as long as the child chose to run.
        stop();
        wait();
    }
}

}  // namespace lumaglide::platform
