#include "cli/process_signals.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "base/atomic_file.h"
#include "base/temporary_files.h"

namespace glyphcast {
namespace {

constexpr int kMaxChildren = 64;
std::atomic<pid_t> g_children[kMaxChildren];

std::atomic<int> g_colourResetFd{-1};
std::atomic<void (*)()> g_terminalRestore{nullptr};

constexpr int kTerminatingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Ends the process by sig with its default action, now that this handler is done.
[[noreturn]] void DieBy(int sig) {
    ::signal(sig, SIG_DFL);
    ::raise(sig);
    sigset_t pending;
    sigemptyset(&pending);
    sigaddset(&pending, sig);
    ::sigprocmask(SIG_UNBLOCK, &pending, nullptr);
    ::_exit(128 + sig);  // only if the default action did not end the process
}

// Async-signal-safe calls only.
void OnTerminatingSignal(int sig) {
    const int savedErrno = errno;
    if (void (*restore)() = g_terminalRestore.load()) restore();
    if (const int fd = g_colourResetFd.load(); fd >= 0) {
        // CAN ends an escape sequence the interrupted output may have cut in two.
        static constexpr char kReset[] = "\x18\x1b[0m\n";
        [[maybe_unused]] const ssize_t written = ::write(fd, kReset, sizeof kReset - 1);
    }
    for (std::atomic<pid_t>& child : g_children) {
        if (const pid_t pid = child.load(); pid > 0) ::kill(pid, sig);
    }
    for (std::atomic<pid_t>& child : g_children) {
        if (const pid_t pid = child.load(); pid > 0) {
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
    }
    RemoveListedTemporaryFiles();
    errno = savedErrno;
    DieBy(sig);
}

}  // namespace

void InstallSignalHandlers() {
    struct sigaction action {};
    action.sa_handler = OnTerminatingSignal;
    sigemptyset(&action.sa_mask);
    for (int sig : kTerminatingSignals) sigaddset(&action.sa_mask, sig);
    for (int sig : kTerminatingSignals) {
        // A signal ignored by whoever started the run (nohup, a background job) stays ignored.
        struct sigaction previous {};
        ::sigaction(sig, nullptr, &previous);
        if (previous.sa_handler != SIG_IGN) ::sigaction(sig, &action, nullptr);
    }
    ::signal(SIGPIPE, SIG_IGN);
    ::signal(SIGXFSZ, SIG_IGN);
}

void ResetColoursOnSignal(int fd) {
    g_colourResetFd.store(fd);
}

void SetTerminalRestore(void (*restore)()) {
    g_terminalRestore.store(restore);
}

void AddChildProcess(pid_t child) {
    for (std::atomic<pid_t>& entry : g_children) {
        pid_t empty = 0;
        if (entry.compare_exchange_strong(empty, child)) return;
    }
}

void RemoveChildProcess(pid_t child) {
    for (std::atomic<pid_t>& entry : g_children) {
        pid_t listed = child;
        if (entry.compare_exchange_strong(listed, 0)) return;
    }
}

void ForgetChildProcesses() {
    for (std::atomic<pid_t>& entry : g_children) entry.store(0);
}

bool IsBrokenPipe(const Outcome& outcome) {
    return outcome.code() == ErrorCode::kBrokenPipe;
}

void EndByBrokenPipe() {
    if (void (*restore)() = g_terminalRestore.load()) restore();
    RemoveListedTemporaryFiles();
    DieBy(SIGPIPE);
}

}  // namespace glyphcast
