#include "platform/signals.h"

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>

#include "platform/text.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace lumaglide::platform {
namespace {

std::atomic<int> requested{0};
Waker* stopWaker = nullptr;
// The processes a stop signal is passed on to; 0 marks a free place.
std::atomic<int> forwarded[kMaxForwarded];

// The children to end: slots of process ids or handles, 0 when free.
constexpr int kChildren = 8;
std::atomic<intptr_t> children[kChildren];

// The temporary paths, as the handler may read them: a slot's text is
// written while it is not in use, then published.
constexpr int kPaths = 8;
constexpr size_t kPathBytes = 4096;
struct PathSlot {
    std::atomic<int> state{0};  // 0 free, 1 a file, 2 a folder
    char path[kPathBytes];
};
PathSlot paths[kPaths];

void stopChildren();

}  // namespace

bool forwardStops(int processId) {
    if (processId <= 0) return false;
    for (std::atomic<int>& place : forwarded) {
        int free = 0;
        if (!place.compare_exchange_strong(free, processId)) continue;
#if !defined(_WIN32)
        // A stop asked for before the run was listed reaches it too.
        if (stoppedByUser()) kill(processId, stopSignal());
#endif
        return true;
    }
    return false;
}

void stopForwarding(int processId) {
    for (std::atomic<int>& place : forwarded) {
        int id = processId;
        if (place.compare_exchange_strong(id, 0)) return;
    }
}

int stopSignal() { return requested.load(); }

bool stoppedByUser() {
    const int s = stopSignal();
    return s != 0 && s != kBrokenPipe;
}

void requestStop(int signal) {
    int none = 0;
    if (requested.compare_exchange_strong(none, signal) && signal != kBrokenPipe) stopChildren();
    if (stopWaker) stopWaker->wake();
}

void addStoppedChild(intptr_t process) {
    for (auto& slot : children) {
        intptr_t free = 0;
        if (slot.compare_exchange_strong(free, process)) break;
    }
    // A stop asked for before the child was registered ends it too.
    if (stoppedByUser()) stopChildren();
}

void removeStoppedChild(intptr_t process) {
    for (auto& slot : children) {
        intptr_t mine = process;
        if (slot.compare_exchange_strong(mine, 0)) break;
    }
}

void addTemporaryPath(const std::string& path, bool folder) {
    if (path.size() >= kPathBytes) return;
    for (PathSlot& slot : paths) {
        if (slot.state.load() != 0) continue;
        std::memcpy(slot.path, path.c_str(), path.size() + 1);
        int free = 0;
        if (slot.state.compare_exchange_strong(free, folder ? 2 : 1)) return;
    }
}

void removeTemporaryPath(const std::string& path) {
    for (PathSlot& slot : paths)
        if (slot.state.load() != 0 && path == slot.path) slot.state.store(0);
}

#if defined(_WIN32)

namespace {

void stopChildren() {
    for (auto& slot : children)
        if (const intptr_t h = slot.load()) TerminateProcess(reinterpret_cast<HANDLE>(h), 1);
}

void removeTemporaryPaths() {
    for (const int kind : {1, 2})
        for (PathSlot& slot : paths)
            if (slot.state.load() == kind) {
                const std::wstring wide = widen(slot.path);
                if (kind == 1)
                    DeleteFileW(wide.c_str());
                else
                    RemoveDirectoryW(wide.c_str());
            }
}

BOOL WINAPI onConsoleEvent(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
    if (stopSignal()) {
        stopChildren();
        removeTemporaryPaths();
        ExitProcess(STATUS_CONTROL_C_EXIT);
    }
    requestStop(kInterrupt);
    return TRUE;
}

}  // namespace

void handleStopSignals(Waker& waker) {
    stopWaker = &waker;
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

void exitBySignal(int) { ExitProcess(STATUS_CONTROL_C_EXIT); }

#else

namespace {

void stopChildren() {
    for (auto& slot : children)
        if (const intptr_t pid = slot.load()) kill(static_cast<pid_t>(pid), SIGKILL);
}

void onStopSignal(int signal) {
    for (const std::atomic<int>& place : forwarded)
        if (const int id = place.load()) kill(id, signal);
    if (stopSignal()) {
        // The second request: at once, leaving nothing behind. Only calls
        // that a signal handler may make.
        stopChildren();
        for (const int kind : {1, 2})
            for (PathSlot& slot : paths)
                if (slot.state.load() == kind) kind == 1 ? unlink(slot.path) : rmdir(slot.path);
        static const char line[] = "lumaglide: interrupted\n";
        [[maybe_unused]] const ssize_t n = write(2, line, sizeof line - 1);
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    requestStop(signal);
}

}  // namespace

void handleStopSignals(Waker& waker) {
    stopWaker = &waker;
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
}

void exitBySignal(int signal) {
    std::signal(signal, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    std::raise(signal);
    // Reached only if the raise did not end the process; SIGINT then gives 130.
    std::_Exit(128 + signal);
}

#endif

}  // namespace lumaglide::platform
