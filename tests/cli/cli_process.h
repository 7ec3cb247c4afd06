#pragma once

// Starts the built glyphcast-cli as a separate process with chosen standard streams and
// environment, for the tests of its process behaviour: standard input, pipes, signals.

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "convert/convert_test_support.h"

extern char** environ;

namespace glyphcast::cli_testing {

inline const std::string kCli = std::string(GLYPHCAST_BINARY_DIR) + "/cli/glyphcast-cli";

struct CliStreams {
    std::string stdinFile = "/dev/null";    // standard input, unless stdinBytes is given
    std::optional<std::string> stdinBytes;  // fed through a pipe, then closed
    bool stdoutClosedPipe = false;          // a pipe whose reader has already gone
    bool stdoutHeldPipe = false;            // a pipe nobody reads, held open until Wait()
    bool stderrTerminal = false;            // a pseudo-terminal, read back by Wait()
    std::vector<std::string> environment;   // NAME=VALUE entries added to the test's own
};

struct CliResult {
    bool signalled = false;
    int code = -1;  // the exit status, or the signal's number when signalled
    std::string out;
    std::string err;
};

// One running converter. Its standard output and error go to files in `folder`.
class CliProcess {
  public:
    CliProcess(const std::vector<std::string>& args, const std::string& folder,
               const CliStreams& streams = {})
        : outPath_(folder + "/.stdout"), errPath_(folder + "/.stderr") {
        std::vector<std::string> all = {kCli};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);

        // An entry given by the test replaces the test's own of that name: with two, the
        // child would see only the first.
        auto given = [&streams](const std::string& entry) {
            const std::string name = entry.substr(0, entry.find('=') + 1);
            for (const std::string& mine : streams.environment) {
                if (mine.rfind(name, 0) == 0) return true;
            }
            return false;
        };
        std::vector<std::string> environment;
        for (char** e = environ; *e != nullptr; ++e) {
            if (!given(*e)) environment.emplace_back(*e);
        }
        // Under the leak checker a child would list the suppressions it used on standard
        // error, which the tests compare.
        environment.emplace_back("LSAN_OPTIONS=print_suppressions=0");
        environment.insert(environment.end(), streams.environment.begin(),
                           streams.environment.end());
        std::vector<char*> envp;
        for (std::string& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        int input[2] = {-1, -1};
        if (streams.stdinBytes) {
            if (::pipe2(input, O_CLOEXEC) != 0) ADD_FAILURE() << "no pipe";
            posix_spawn_file_actions_adddup2(&actions, input[0], 0);
        } else {
            posix_spawn_file_actions_addopen(&actions, 0, streams.stdinFile.c_str(), O_RDONLY, 0);
        }
        int output[2] = {-1, -1};
        if (streams.stdoutClosedPipe || streams.stdoutHeldPipe) {
            if (::pipe2(output, O_CLOEXEC) != 0) ADD_FAILURE() << "no pipe";
            if (streams.stdoutHeldPipe) {
                heldPipe_ = output[0];
            } else {
                ::close(output[0]);
            }
            posix_spawn_file_actions_adddup2(&actions, output[1], 1);
        } else {
            posix_spawn_file_actions_addopen(&actions, 1, outPath_.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0644);
        }
        int terminal = -1;
        if (streams.stderrTerminal) {
            if (::openpty(&terminal_, &terminal, nullptr, nullptr, nullptr) != 0) {
                ADD_FAILURE() << "no pseudo-terminal available";
            }
            posix_spawn_file_actions_adddup2(&actions, terminal, 2);
        } else {
            posix_spawn_file_actions_addopen(&actions, 2, errPath_.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0644);
        }
        // The converter starts with default signal dispositions whatever the test runner had.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ}) sigaddset(&defaults, sig);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setsigmask(&attributes, &none);
        // A session of its own: no controlling terminal, whose size or background would
        // change the converter's defaults with the terminal the tests happen to run in.
        posix_spawnattr_setflags(
            &attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID);

        if (::posix_spawn(&pid_, kCli.c_str(), &actions, &attributes, argv.data(), envp.data()) !=
            0) {
            ADD_FAILURE() << "cannot start " << kCli;
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        if (output[1] >= 0) ::close(output[1]);
        if (terminal >= 0) ::close(terminal);
        if (input[0] >= 0) {
            ::close(input[0]);
            // Written while the converter reads; a reader that stops early is no failure here.
            const sighandler_t previous = ::signal(SIGPIPE, SIG_IGN);
            const std::string& bytes = *streams.stdinBytes;
            size_t done = 0;
            while (done < bytes.size()) {
                const ssize_t put = ::write(input[1], bytes.data() + done, bytes.size() - done);
                if (put <= 0) break;
                done += static_cast<size_t>(put);
            }
            ::close(input[1]);
            ::signal(SIGPIPE, previous);
        }
    }

    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;
    ~CliProcess() {
        if (pid_ >= 0 && !ended_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (heldPipe_ >= 0) ::close(heldPipe_);
        if (terminal_ >= 0) ::close(terminal_);
    }

    pid_t pid() const { return pid_; }

    // True once the process has ended; its status is then kept for Wait().
    bool Ended() {
        if (pid_ < 0 || ended_) return true;
        if (::waitpid(pid_, &status_, WNOHANG) == pid_) ended_ = true;
        return ended_;
    }

    CliResult Wait() {
        CliResult result;
        if (pid_ < 0) return result;
        if (!ended_) ::waitpid(pid_, &status_, 0);
        ended_ = true;
        if (heldPipe_ >= 0) ::close(heldPipe_);
        heldPipe_ = -1;
        result.signalled = WIFSIGNALED(status_);
        result.code = result.signalled ? WTERMSIG(status_) : WEXITSTATUS(status_);
        result.out = convert_testing::ReadAll(outPath_);
        result.err = terminal_ >= 0 ? DrainTerminal() : convert_testing::ReadAll(errPath_);
        ::unlink(outPath_.c_str());
        ::unlink(errPath_.c_str());
        return result;
    }

  private:
    // What the converter wrote on the terminal; with its side closed, a read ends in EIO.
    std::string DrainTerminal() {
        std::string got;
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::read(terminal_, buffer, sizeof buffer)) > 0) {
            got.append(buffer, static_cast<size_t>(n));
        }
        ::close(terminal_);
        terminal_ = -1;
        return got;
    }

    std::string outPath_;
    std::string errPath_;
    pid_t pid_ = -1;
    int status_ = 0;
    bool ended_ = false;
    int heldPipe_ = -1;
    int terminal_ = -1;
};

inline CliResult RunCli(const std::vector<std::string>& args, const std::string& folder,
                        const CliStreams& streams = {}) {
    return CliProcess(args, folder, streams).Wait();
}

}  // namespace glyphcast::cli_testing
