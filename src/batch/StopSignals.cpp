#include "StopSignals.h"

#include <signal.h>
#include <unistd.h>
#include <csignal>

namespace {

// The signal caught, 0 for none. A handler can reach nothing but a flag of this type, so this
// is the tool's one object outside any function: the handler sets it, the run reads it between
// pages.
volatile std::sig_atomic_t g_caughtSignal = 0;

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void OnStopSignal(int signal) {
    if (g_caughtSignal != 0) {
        // The second signal: the user will not wait for the run to reach its stop.
        ::signal(signal, SIG_DFL);
        ::raise(signal);
        return;
    }
    g_caughtSignal = signal;
}

}  // namespace

namespace stop_signals {

void Install() {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // Calls the signal cuts short are made again, so that only the run's own checks see it.
    action.sa_flags = SA_RESTART;
    for (const int signal : kStopSignals) {
        ::sigaction(signal, &action, nullptr);
    }
    ::signal(SIGPIPE, SIG_IGN);
}

bool Requested() {
    return g_caughtSignal != 0;
}

void EndByCaughtSignal() {
    // The signals are held while their default action comes back, so that one sent after the
    // flag is read still ends the tool, by that signal, instead of being caught and lost while
    // the process exits.
    sigset_t stops;
    sigemptyset(&stops);
    for (const int signal : kStopSignals) {
        sigaddset(&stops, signal);
    }
    ::sigprocmask(SIG_BLOCK, &stops, nullptr);
    for (const int signal : kStopSignals) {
        ::signal(signal, SIG_DFL);
    }
    if (const int caught = g_caughtSignal; caught != 0) {
        ::raise(caught);
    }
    ::sigprocmask(SIG_UNBLOCK, &stops, nullptr);
}

}  // namespace stop_signals
