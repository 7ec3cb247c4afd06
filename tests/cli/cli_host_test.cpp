#include "cli/cli_host.h"

#include <fcntl.h>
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
        ASSERT_EQ(::pipe2(fds_, O_NONBLOCK), 0);
        SetTickSourceForTesting([this] { return now_; });
    }
    void TearDown() override {
        SetTickSourceForTesting({});
        ::close(fds_[0]);
        ::close(fds_[1]);
    }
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
    EXPECT_EQ(Drawn(), "\r[####################....................]  50%");
    host.Progress(8192);
    EXPECT_EQ(Drawn(), "\r[########################################] 100%");
    host.Progress(0);
    EXPECT_EQ(Drawn(), "\r" + std::string(48, ' ') + "\r");
    host.ClearProgress();
    EXPECT_EQ(Drawn(), "") << "a cleared bar is not cleared twice";
}

TEST_F(CliHostTest, NoDescriptorMeansNoBar) {
    CliHost host(settings_, -1);
    host.ProgressRange(10);
    now_ += 10000;
    host.Progress(10);
    host.Progress(0);
    EXPECT_EQ(Drawn(), "");
}

}  // namespace
}  // namespace glyphcast
