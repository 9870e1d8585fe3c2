// Starting a program with redirected standard streams, on Windows and POSIX.
#include "support/process.h"

#include <chrono>
#include <thread>

#if defined(_WIN32)
#include <windows.h>

#include "platform/process.h"
#include "platform/text.h"
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace lumaglide::test {
namespace {

// Seconds on the steady clock, which setting the system time does not move. A single reading means
// nothing by itself; the code here uses only differences from startTime_.
double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

#if defined(_WIN32)
namespace {

using platform::widen;

enum class Open { Read, Write, Append };

// The TRUE in the security attributes makes the handle inheritable; without it the child could not
// use the file as a standard stream. A failure gives INVALID_HANDLE_VALUE, which the constructor's
// closing loop skips.
HANDLE openStandardFile(const std::string& path, Open how) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    const DWORD access = how == Open::Read ? GENERIC_READ : how == Open::Write ? GENERIC_WRITE : FILE_APPEND_DATA;
    const DWORD disposition = how == Open::Read ? OPEN_EXISTING : how == Open::Write ? CREATE_ALWAYS : OPEN_ALWAYS;
    return CreateFileW(widen(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// A pipe whose one end the child inherits.
bool makePipe(HANDLE& childEnd, HANDLE& ourEnd, bool childReads) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE read = nullptr, write = nullptr;
    if (!CreatePipe(&read, &write, &sa, 0)) return false;
    childEnd = childReads ? read : write;
    ourEnd = childReads ? write : read;
    // CreatePipe made both ends inheritable. If the child inherited our end of its standard input,
    // it would hold a writer itself and closeInput would never bring it an end of file.
    SetHandleInformation(ourEnd, HANDLE_FLAG_INHERIT, 0);
    return true;
}

}  // namespace

Process::Process(const std::string& program, const std::vector<std::string>& arguments, const ProcessSetup& setup) {
    // Kept in a variable that can be written, because CreateProcessW may modify the command line
    // buffer it is given.
    std::wstring commandLine = platform::commandLine(program, arguments);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    // STARTF_USESTDHANDLES applies to the three handles together, so a stream that is not
    // redirected has to be given this process's own handle.
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE), out = GetStdHandle(STD_OUTPUT_HANDLE),
           err = GetStdHandle(STD_ERROR_HANDLE);
    HANDLE ours[3] = {};  // what this side closes once the child has its copies
    if (setup.pipeStdin) {
        HANDLE mine = nullptr;
        if (makePipe(in, mine, true)) input_ = mine, ours[0] = in;
    } else if (!setup.stdinPath.empty()) {
        ours[0] = in = openStandardFile(setup.stdinPath, Open::Read);
    }
    if (setup.pipeStdout) {
        HANDLE mine = nullptr;
        if (makePipe(out, mine, false)) output_ = mine, ours[1] = out;
    } else if (!setup.stdoutPath.empty()) {
        ours[1] = out = openStandardFile(setup.stdoutPath, setup.appendStdout ? Open::Append : Open::Write);
    }
    if (!setup.stderrPath.empty()) ours[2] = err = openStandardFile(setup.stderrPath, Open::Write);
    si.hStdInput = in;
    si.hStdOutput = out;
    si.hStdError = err;
    PROCESS_INFORMATION pi{};
    startTime_ = now();
    const std::wstring directory = widen(setup.directory);
    started_ = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                              directory.empty() ? nullptr : directory.c_str(), &si, &pi);
    if (started_) {
        CloseHandle(pi.hThread);
        process_ = pi.hProcess;
    }
    // This runs whether or not the start succeeded. While this side held the child's end of the
    // output pipe, readOutput would never see the output end.
    for (HANDLE h : ours)
        if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
}

bool Process::feed(const std::string& bytes) {
    DWORD n = 0;
    return input_ && WriteFile(input_, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr) &&
           n == bytes.size();
}

void Process::closeInput() {
    if (input_) CloseHandle(input_);
    input_ = nullptr;
}

std::string Process::readOutput(size_t size) {
    std::string s(size, '\0');
    size_t got = 0;
    DWORD n = 0;
    // A pipe read returns what is there, so it may take several: with a size of 10, pieces of 4
    // and 3 bytes and then the end give a string of 7.
    while (output_ && got < size && ReadFile(output_, &s[got], static_cast<DWORD>(size - got), &n, nullptr) && n)
        got += n;
    s.resize(got);
    return s;
}

void Process::closeOutput() {
    if (output_) CloseHandle(output_);
    output_ = nullptr;
}

void Process::interrupt() {}

Exit Process::wait() {
    if (!started_ || waited_) return exit_;
    waited_ = true;
    // 300 seconds become 300000 ms, counted from this call.
    if (WaitForSingleObject(process_, static_cast<DWORD>(timeLimitSeconds) * 1000) != WAIT_OBJECT_0) {
        TerminateProcess(process_, 1);
        // TerminateProcess returns before the process is gone, so a second wait comes before the
        // time and exit code are read.
        WaitForSingleObject(process_, INFINITE);
        exit_.timedOut = true;
    }
    exit_.seconds = now() - startTime_;
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    // After a kill the code stays -1, so the 1 passed to TerminateProcess is not taken for the
    // program's own exit code.
    if (!exit_.timedOut) exit_.code = static_cast<int>(code);
    return exit_;
}

Process::~Process() {
    closeInput();
    closeOutput();
    if (started_ && !waited_) {
        TerminateProcess(process_, 1);
        wait();
    }
    if (process_) CloseHandle(process_);
}

#else

Process::Process(const std::string& program, const std::vector<std::string>& arguments, const ProcessSetup& setup) {
    // The pointers refer to the caller's strings, which stay in place until execv has used them;
    // execv needs the null pointer at the end.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int inPipe[2] = {-1, -1}, outPipe[2] = {-1, -1};
    if (setup.pipeStdin && pipe(inPipe) != 0) return;
    if (setup.pipeStdout && pipe(outPipe) != 0) return;
    startTime_ = now();
    const pid_t pid = fork();
    if (pid < 0) return;
    if (pid == 0) {
        // A stream that cannot be set up ends the child with 127, as a failed execv does. _exit
        // leaves the stdio buffers copied from the test unflushed, so nothing is printed twice.
        auto redirect = [](const std::string& path, int fd, int flags) {
            if (path.empty()) return;
            const int f = ::open(path.c_str(), flags, 0644);
            if (f < 0 || dup2(f, fd) < 0) _exit(127);
            ::close(f);
        };
        if (setup.pipeStdin) dup2(inPipe[0], 0);
        if (setup.pipeStdout) dup2(outPipe[1], 1);
        // The originals are closed after dup2; a child that kept the write end of its own input
        // pipe would never read an end of file.
        for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1]})
            if (fd >= 0) ::close(fd);
        redirect(setup.stdinPath, 0, O_RDONLY);
        redirect(setup.stdoutPath, 1, O_WRONLY | O_CREAT | (setup.appendStdout ? O_APPEND : O_TRUNC));
        redirect(setup.stderrPath, 2, O_WRONLY | O_CREAT | O_TRUNC);
        if (!setup.directory.empty() && chdir(setup.directory.c_str()) != 0) _exit(127);
        const rlimit limit{static_cast<rlim_t>(setup.fileSizeLimit), static_cast<rlim_t>(setup.fileSizeLimit)};
        setrlimit(RLIMIT_FSIZE, &limit);
        ::signal(SIGPIPE, SIG_DFL);
        // The hook comes after the redirections and the file size limit, so it can still change
        // either of them for the program.
        if (setup.inChild) setup.inChild();
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    // Set as soon as the fork succeeds: a program that cannot be executed still counts as started,
    // and wait reports code 127.
    started_ = true;
    pid_ = pid;
    if (setup.pipeStdin) {
        ::close(inPipe[0]);
        input_ = inPipe[1];
    }
    if (setup.pipeStdout) {
        ::close(outPipe[1]);
        output_ = outPipe[0];
    }
}

bool Process::feed(const std::string& bytes) {
    // A program that stopped reading must not end the test by SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);
    size_t done = 0;
    // A write may take only part of the bytes, so `done` moves on by what was taken; a call
    // interrupted by a signal is repeated.
    while (input_ >= 0 && done < bytes.size()) {
        const ssize_t n = ::write(input_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return input_ >= 0;
}

void Process::closeInput() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
}

size_t Process::unreadInput() const {
    int pending = 0;
    return input_ >= 0 && ioctl(input_, FIONREAD, &pending) == 0 && pending > 0 ? static_cast<size_t>(pending) : 0;
}

std::string Process::readOutput(size_t size) {
    std::string s(size, '\0');
    size_t got = 0;
    while (output_ >= 0 && got < size) {
        const ssize_t n = ::read(output_, &s[got], size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    s.resize(got);
    return s;
}

void Process::closeOutput() {
    if (output_ >= 0) ::close(output_);
    output_ = -1;
}

void Process::interrupt() {
    // Once wait has collected the process, the system may give its id to another one, so no signal
    // is sent after that.
    if (started_ && !waited_) kill(pid_, SIGINT);
}

void Process::signal(int number, bool group) {
    // A negative id addresses the whole process group.
    if (started_ && !waited_) kill(group ? -pid_ : pid_, number);
}

Exit Process::wait() {
    if (!started_ || waited_) return exit_;
    waited_ = true;
    int status = 0;
    rusage usage{};
    const double deadline = startTime_ + timeLimitSeconds;
    while (true) {
        // WNOHANG returns at once, which leaves room to check the deadline every 5 ms; wait4 also
        // delivers the memory use.
        const pid_t r = wait4(pid_, &status, WNOHANG, &usage);
        if (r == pid_) break;
        if (r < 0 && errno != EINTR) return exit_;
        // The kill is sent once and the loop goes on until the process is collected. Exit then
        // holds SIGKILL as its signal and -1 as its code.
        if (now() > deadline && !exit_.timedOut) {
            kill(pid_, SIGKILL);
            exit_.timedOut = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    exit_.seconds = now() - startTime_;
    exit_.maxResidentKiB = usage.ru_maxrss;
    if (WIFEXITED(status)) exit_.code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) exit_.signal = WTERMSIG(status);
    return exit_;
}

Process::~Process() {
    closeInput();
    closeOutput();
    if (started_ && !waited_) {
        kill(pid_, SIGKILL);
        wait();
    }
}

#endif

Exit runProcess(const std::string& program, const std::vector<std::string>& arguments, const ProcessSetup& setup) {
    // Nothing here feeds or reads a pipe, so the setup should use files or inherited streams.
    Process p(program, arguments, setup);
    return p.wait();
}

}  // namespace lumaglide::test
