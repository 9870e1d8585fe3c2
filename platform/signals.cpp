#include "platform/signals.h"

#include <atomic>
#include <csignal>
#include <cstdlib>

#if defined(_WIN32)
#include <windows.h>
#else
#include <signal.h>
#endif

namespace lumaglide::platform {
namespace {

std::atomic<int> requested{0};
Waker* stopWaker = nullptr;
// The processes a stop signal is passed on to; 0 marks a free place.
std::atomic<int> forwarded[kMaxForwarded];

}  // namespace

bool forwardStops(int processId) {
    if (processId <= 0) return false;
    for (std::atomic<int>& place : forwarded) {
        int free = 0;
        if (place.compare_exchange_strong(free, processId)) return true;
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

void requestStop(int signal) {
    int none = 0;
    requested.compare_exchange_strong(none, signal);
    if (stopWaker) stopWaker->wake();
}

#if defined(_WIN32)

namespace {

BOOL WINAPI onConsoleEvent(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    if (stopSignal()) ExitProcess(STATUS_CONTROL_C_EXIT);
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

void onStopSignal(int signal) {
    for (const std::atomic<int>& place : forwarded)
        if (const int id = place.load()) kill(id, signal);
    if (stopSignal()) {
        // The second request: at once.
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
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void exitBySignal(int signal) {
    std::signal(signal, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    std::raise(signal);
    std::_Exit(128 + signal);
}

#endif

}  // namespace lumaglide::platform
