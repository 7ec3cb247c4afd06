#include "cli/batch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>
#include <map>

#include "base/temporary_files.h"
#include "base/text_rules.h"
#include "cli/cli_host.h"
#include "cli/cli_messages.h"
#include "cli/conversion.h"
#include "cli/process_signals.h"

namespace glyphcast {
namespace {

// A conversion running in a child, whose standard error comes back through a pipe.
struct Running {
    pid_t pid = -1;
    int messages = -1;
    const BatchJob* job = nullptr;
    std::string text;
};

// The child's side: converts one picture and ends with the conversion's exit status.
[[noreturn]] void ConvertInChild(const CliSettings& settings, OutputFormat format,
                                 const BatchJob& job, int messages, pid_t parent) {
    ForgetChildProcesses();
    // A parent killed outright (SIGKILL) passes nothing on: the child must not live on and
    // replace an output afterwards. SIGTERM lets it remove its temporary file first, unless
    // whoever started the run had it ignored. A parent that died before the request was made
    // shows as a changed parent process.
    struct sigaction term {};
    ::sigaction(SIGTERM, nullptr, &term);
    const int deathSignal = term.sa_handler == SIG_IGN ? SIGKILL : SIGTERM;
    if (::prctl(PR_SET_PDEATHSIG, deathSignal) != 0 || ::getppid() != parent) {
        ::_exit(kExitFailure);
    }
    ::dup2(messages, STDERR_FILENO);
    ::close(messages);
    CliSettings one = settings;
    one.picture = job.picture;
    one.pictureName = job.name;
    one.output = job.output;
    CliHost host(one, -1);
    const int status = RunConversion(one, format, host);
    std::cerr.flush();
    // The parent's state was copied, not shared: nothing of it needs to be torn down here.
    ::_exit(status);
}

// The progress line, drawn over itself on a terminal.
class ProgressLine {
  public:
    explicit ProgressLine(size_t total)
        : total_(total), fd_(ProgressFd(STDERR_FILENO, STDOUT_FILENO)) {}
    ~ProgressLine() { Clear(); }

    void Show(size_t done, size_t failed) {
        if (fd_ < 0) return;
        std::string line = "\r" + std::string(kProgramName) + ": " + DecimalText(int64_t(done)) +
                           " of " + DecimalText(int64_t(total_)) + " pictures";
        if (failed > 0) line += ", " + DecimalText(int64_t(failed)) + " failed";
        width_ = std::max(width_, line.size());
        Write(line);
    }
    void Clear() {
        if (fd_ < 0 || width_ == 0) return;
        Write("\r" + std::string(width_, ' ') + "\r");
        width_ = 0;
    }

  private:
    void Write(const std::string& text) {
        if (::write(fd_, text.data(), text.size()) < 0) fd_ = -1;  // no terminal, no line
    }

    size_t total_;
    int fd_;
    size_t width_ = 0;
};

std::string EndedBySignal(int sig) {
    const char* name = ::strsignal(sig);
    return "the conversion ended by signal " + DecimalText(sig) +
           (name ? std::string(" (") + name + ")" : "");
}

}  // namespace

int RunBatch(const CliSettings& settings, OutputFormat format, const std::vector<BatchJob>& jobs,
             int parallel) {
    ProgressLine progress(jobs.size());
    size_t done = 0;
    size_t failed = 0;
    auto report = [&](const std::string& text) {
        progress.Clear();
        std::cerr << text << std::flush;
    };

    // Two pictures whose outputs would have the same name: the later one is not converted.
    std::map<std::string, const BatchJob*> outputs;
    std::vector<const BatchJob*> queue;
    for (const BatchJob& job : jobs) {
        auto [earlier, fresh] = outputs.emplace(job.output, &job);
        if (fresh) {
            queue.push_back(&job);
            continue;
        }
        progress.Clear();
        Fail(job.name, "not converted: " + Escaped(job.output) + " is the output of " +
                           Escaped(earlier->second->name) + " already");
        ++done;
        ++failed;
    }

    std::vector<Running> running;
    size_t next = 0;
    while (next < queue.size() || !running.empty()) {
        while (next < queue.size() && running.size() < static_cast<size_t>(parallel)) {
            const BatchJob& job = *queue[next++];
            int pipeFds[2];
            if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
                progress.Clear();
                Fail(job.name, "cannot start its conversion: " + std::string(std::strerror(errno)));
                ++done;
                ++failed;
                continue;
            }
            std::cerr.flush();
            const pid_t parent = ::getpid();
            pid_t pid = -1;
            {
                // A terminating signal that came between the fork and the listing would
                // leave this child running on its own.
                TerminationBlock block;
                pid = ::fork();
                if (pid > 0) AddChildProcess(pid);
            }
            if (pid == 0) {
                ::close(pipeFds[0]);
                ConvertInChild(settings, format, job, pipeFds[1], parent);
            }
            ::close(pipeFds[1]);
            if (pid < 0) {
                ::close(pipeFds[0]);
                progress.Clear();
                Fail(job.name, "cannot start its conversion: " + std::string(std::strerror(errno)));
                ++done;
                ++failed;
                continue;
            }
            running.push_back(Running{pid, pipeFds[0], &job, {}});
        }
        progress.Show(done, failed);
        if (running.empty()) continue;

        std::vector<pollfd> watched;
        for (const Running& r : running) watched.push_back(pollfd{r.messages, POLLIN, 0});
        if (::poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR) continue;
            watched[0].revents = POLLIN;  // without poll, wait on the first child's pipe
        }
        for (size_t i = running.size(); i-- > 0;) {
            if (watched[i].revents == 0) continue;
            Running& r = running[i];
            char buffer[4096];
            const ssize_t got = ::read(r.messages, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got > 0) {
                r.text.append(buffer, static_cast<size_t>(got));
                continue;
            }
            // The end of its messages: the child has finished (or closed standard error).
            ::close(r.messages);
            int status = 0;
            while (::waitpid(r.pid, &status, 0) < 0 && errno == EINTR) {
            }
            RemoveChildProcess(r.pid);
            const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            if (!r.text.empty()) report(r.text);
            if (WIFSIGNALED(status)) {
                progress.Clear();
                Fail(r.job->name, EndedBySignal(WTERMSIG(status)));
            } else if (!ok && r.text.empty()) {
                progress.Clear();
                Fail(r.job->name, "the conversion failed");
            }
            ++done;
            if (!ok) ++failed;
            running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    progress.Clear();
    return failed == 0 ? kExitOk : kExitFailure;
}

}  // namespace glyphcast
