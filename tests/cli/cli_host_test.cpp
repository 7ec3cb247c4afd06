/*
 * Checks when the progress bar is drawn, what bytes it consists of and which descriptor it may go
 * to. The fixture's tests move a fake clock, call Progress and then read back what arrived in a
 * pipe. The last test needs neither: it gives ProgressFd real descriptors of several kinds and
 * compares its choice.
 */
#include "cli/cli_host.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "base/tick_counter.h"

namespace glyphcast {
namespace {

// Catches what the host draws through a pipe and drives the clock by hand.
class CliHostTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The write end stays open during a test, so a blocking read of the empty pipe would hang
        // Drawn(); with O_NONBLOCK it fails and ends the loop.
        ASSERT_EQ(::pipe2(fds_, O_NONBLOCK), 0);
        SetTickSourceForTesting([this] { return now_; });
    }
    void TearDown() override {
        // The installed source holds a pointer to this fixture and must not outlive it.
        SetTickSourceForTesting({});
        ::close(fds_[0]);
        ::close(fds_[1]);
    }
    // Empties the pipe, so each call returns only what was drawn since the one before.
    std::string Drawn() {
        std::string got;
        char buffer[512];
        ssize_t n;
        while ((n = ::read(fds_[0], buffer, sizeof buffer)) > 0) {
            got.append(buffer, static_cast<size_t>(n));
        }
        return got;
    }

    int fds_[2] = {-1, -1};
    // 256 ticks before zero: adding 499 gives 243, so an elapsed time taken without wrapping
    // arithmetic would be wrong.
    uint32_t now_ = 0xFFFFFF00u;  // the run starts just before the counter wraps
    CliSettings settings_;
};

TEST_F(CliHostTest, BarAppearsOnlyAfterHalfASecondAndIsClearedAtTheEnd) {
    CliHost host(settings_, fds_[1]);
    host.ProgressRange(8192);

    now_ += 499;
    host.Progress(4096);
    EXPECT_EQ(Drawn(), "") << "no bar during the first half second";

    now_ += 2;  // 501 ms, across the wrap of the counter
    host.Progress(4095);
    EXPECT_EQ(Drawn(), "") << "the clock is only consulted at whole steps of the range";
    host.Progress(4096);
    // 4096 of 8192 fills 20 of the 40 places. The percentage is padded to three digits, which
    // keeps the line the same length at 50% and 100%.
    EXPECT_EQ(Drawn(), "\r[####################....................]  50%");
    host.Progress(8192);
    EXPECT_EQ(Drawn(), "\r[########################################] 100%");
    host.Progress(0);
    // The bar takes 47 columns: 42 with its brackets, a blank and four for the percentage. The 48
    // blanks cover it, and the second \r leaves the cursor at the start of the line.
    EXPECT_EQ(Drawn(), "\r" + std::string(48, ' ') + "\r");
    host.ClearProgress();
    EXPECT_EQ(Drawn(), "") << "a cleared bar is not cleared twice";
}

TEST_F(CliHostTest, NoDescriptorMeansNoBar) {
    CliHost host(settings_, -1);
    host.ProgressRange(10);
    // Far past the half second, so the missing descriptor alone accounts for the silence.
    now_ += 10000;
    host.Progress(10);
    host.Progress(0);
    EXPECT_EQ(Drawn(), "");
}

// The error descriptor is returned only if it is a terminal and the output is neither a pipe nor a
// fifo; otherwise the result is -1.
TEST(ProgressFdTest, TheLineGoesToATerminalUnlessAPipeReadsTheOutput) {
    int terminal = -1;
    int other = -1;
    ASSERT_EQ(::openpty(&terminal, &other, nullptr, nullptr, nullptr), 0);
    int pipe[2] = {-1, -1};
    ASSERT_EQ(::pipe(pipe), 0);
    // mkdtemp replaces the X's in place, so this has to be a writable array.
    char folder[] = "/tmp/progress-fd-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string fifoPath = std::string(folder) + "/fifo";
    const std::string filePath = std::string(folder) + "/file";
    ASSERT_EQ(::mkfifo(fifoPath.c_str(), 0600), 0);
    const int fifo = ::open(fifoPath.c_str(), O_RDWR);  // read and write: no wait for a peer
    const int file = ::open(filePath.c_str(), O_WRONLY | O_CREAT, 0600);
    const int null = ::open("/dev/null", O_WRONLY);
    ASSERT_GE(fifo, 0);
    ASSERT_GE(file, 0);
    ASSERT_GE(null, 0);
    const struct {
        const char* name;
        int error;
        int output;
        bool drawn;
    } cases[] = {
        {"output to a file", other, file, true},
        {"output to /dev/null", other, null, true},
        {"output on the terminal itself", other, other, true},  // the caller decides that one
        {"output to a pipe (| less)", other, pipe[1], false},
        {"output to a named pipe", other, fifo, false},
        {"errors to a file", file, file, false},
        {"errors to a pipe", pipe[1], file, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProgressFd(c.error, c.output), c.drawn ? c.error : -1) << c.name;
    }
    for (const int fd : {terminal, other, pipe[0], pipe[1], fifo, file, null}) ::close(fd);
    ::unlink(fifoPath.c_str());
    ::unlink(filePath.c_str());
    ::rmdir(folder);
}

}  // namespace
}  // namespace glyphcast
