#include "base/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "reliability/access.h"

namespace glyphcast {
namespace {

namespace fs = std::filesystem;

class OutputFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("glyphcast-out-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ec;
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir_, ec);
    }
    static std::string Read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static void Write(const fs::path& p, const std::string& s) {
        std::ofstream(p, std::ios::binary) << s;
    }
    size_t Entries() const {
        return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), {}));
    }

    fs::path dir_;
};

TEST_F(OutputFileTest, TargetChangesOnlyOnClose) {
    fs::path target = dir_ / "output.txt";
    Write(target, "old");
    OutputFile file;
    ASSERT_TRUE(file.Create(target.string()));
    file.WriteText("...");
    file.WriteLine("");
    file.WriteText(std::string(5000, 'x'));  // larger than the buffer: written directly
    EXPECT_EQ(Read(target), "old");
    ASSERT_TRUE(file.Close());
    EXPECT_EQ(Read(target), "...\r\n" + std::string(5000, 'x'));
    EXPECT_EQ(Entries(), 1u) << "no temporary file may stay behind";
}

// A name that is a link keeps being a link: the file it leads to gets the output, in its own
// folder, whether the link is relative or absolute (as /dev/stdout leads to a descriptor's file).
TEST_F(OutputFileTest, WritesThroughALinkAndKeepsIt) {
    fs::create_directories(dir_ / "kept");
    const fs::path file = dir_ / "kept" / "art.txt";
    for (const fs::path& leads : {fs::path("kept/art.txt"), file}) {
        Write(file, "old");
        const fs::path link = dir_ / "link.txt";
        fs::remove(link);
        fs::create_symlink(leads, link);
        OutputFile out;
        ASSERT_TRUE(out.Create(link.string()));
        out.WriteText("new");
        ASSERT_TRUE(out.Close());
        EXPECT_TRUE(fs::is_symlink(link)) << leads;
        EXPECT_EQ(Read(file), "new") << leads;
        EXPECT_EQ(static_cast<size_t>(std::distance(fs::directory_iterator(dir_ / "kept"), {})), 1u)
            << "no temporary file may stay beside the file";
    }
}

// A name that takes all the room the file system gives (255 bytes) still gets its temporary
// file beside it, under a shortened name, and is replaced as any other.
TEST_F(OutputFileTest, ANameOfTheLongestLengthIsWritten) {
    std::string accents = std::string(121, 'n');  // then 67 two-byte characters: 255 bytes
    for (int i = 0; i < 67; ++i) accents += "\xC3\xA9";
    for (const std::string& name : {std::string(255, 'n'), std::string(244, 'n'), accents}) {
        const fs::path target = dir_ / name;
        OutputFile file;
        ASSERT_TRUE(file.Create(target.string())) << name.size();
        file.WriteText("new");
        ASSERT_TRUE(file.Close()) << name.size();
        EXPECT_EQ(Read(target), "new") << name.size();
        fs::remove(target);
        EXPECT_EQ(Entries(), 0u) << "no temporary file may stay behind";
    }
}

TEST_F(OutputFileTest, BytesKeepTheirOrderAcrossBufferFlushes) {
    fs::path target = dir_ / "order.txt";
    OutputFile file;
    ASSERT_TRUE(file.Create(target.string()));
    std::string expected;
    for (int i = 0; i < 3000; ++i) {
        std::string piece = std::to_string(i) + (i % 7 == 0 ? std::string(4100, 'a') : ",");
        file.WriteText(piece);
        expected += piece;
    }
    ASSERT_TRUE(file.Close());
    EXPECT_EQ(Read(target), expected);
}

TEST_F(OutputFileTest, AbandonedRunLeavesTheEarlierFile) {
    fs::path target = dir_ / "output.html";
    Write(target, "earlier");
    {
        OutputFile file;
        ASSERT_TRUE(file.Create(target.string()));
        file.WriteText("partial");
    }  // destroyed without Close()
    EXPECT_EQ(Read(target), "earlier");
    EXPECT_EQ(Entries(), 1u);
}

TEST_F(OutputFileTest, RefusesWhatItCannotWrite) {
    EXPECT_EQ(OutputFile().Create((dir_ / "missing" / "out.txt").string()).reason(),
              "the folder does not exist");
    EXPECT_EQ(OutputFile().Create(dir_.string()).reason(), "it is a folder");
    if (::geteuid() != 0) {
        fs::path locked = dir_ / "locked.txt";
        Write(locked, "keep");
        fs::permissions(locked, fs::perms::owner_read, fs::perm_options::replace);
        EXPECT_EQ(OutputFile().Create(locked.string()).reason(), "permission denied");
        EXPECT_EQ(Read(locked), "keep");
    }
}

// Callers act on the kind of a failure, not its words: a closed pipe ends the converter
// quietly, a missing folder is looked into; a full disk must not pass for a closed pipe.
TEST_F(OutputFileTest, FailuresCarryTheirKind) {
    EXPECT_EQ(OutputFile().Create((dir_ / "missing" / "out.txt").string()).code(),
              ErrorCode::kNotFound);
    EXPECT_EQ(OutputFile().Create(dir_.string()).code(), ErrorCode::kOther);

    // Written to a descriptor, where the writer learns of the failure only on Close().
    struct Case {
        const char* what;
        int fd;
        ErrorCode code;
        const char* reason;
    };
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);  // the reader went away
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    void (*previous)(int) = ::signal(SIGPIPE, SIG_IGN);
    for (const Case& c : {Case{"closed pipe", ends[1], ErrorCode::kBrokenPipe, "Broken pipe"},
                          Case{"full disk", full, ErrorCode::kOther, "the disk is full"}}) {
        if (c.fd < 0) continue;  // no /dev/full in this sandbox
        OutputFile file;
        ASSERT_TRUE(file.CreateOnDescriptor(c.fd)) << c.what;
        file.WriteText(std::string(10000, 'x'));
        const Outcome closed = file.Close();
        EXPECT_FALSE(closed) << c.what;
        EXPECT_EQ(closed.code(), c.code) << c.what << ": " << closed.reason();
        EXPECT_EQ(closed.reason(), c.reason) << c.what;
    }
    ::signal(SIGPIPE, previous);
    ::close(ends[1]);
    if (full >= 0) ::close(full);
}

TEST_F(OutputFileTest, KeepsTheModeOfTheFileItReplaces) {
    fs::path target = dir_ / "shared.txt";
    Write(target, "x");
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read,
                    fs::perm_options::replace);
    OutputFile file;
    ASSERT_TRUE(file.Create(target.string()));
    file.WriteText("y");
    ASSERT_TRUE(file.Close());
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0604u);
}

// The special bits would hand the new content the privileges of the file it replaces.
TEST_F(OutputFileTest, DropsSetIdAndStickyBitsOfTheFileItReplaces) {
    const mode_t kModes[] = {04755, 02755, 01644, 06711, 07777};
    for (mode_t mode : kModes) {
        SCOPED_TRACE(::testing::Message() << std::oct << "mode 0" << mode);
        fs::path target = dir_ / "tool";
        Write(target, "old");
        ASSERT_EQ(::chmod(target.c_str(), mode), 0);
        struct stat st {};
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        ASSERT_EQ(st.st_mode & 07777, mode) << "the fixture's bits did not hold";

        OutputFile file;
        ASSERT_TRUE(file.Create(target.string()));
        file.WriteText("new");
        ASSERT_TRUE(file.Close());
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode & 0777);
        EXPECT_EQ(Read(target), "new");
    }
}

// A drop folder (write and search, no read) takes the file: the folder cannot be opened to
// sync it, which must not turn a finished replacement into a failure.
TEST_F(OutputFileTest, ReplacesInAFolderItMayWriteButNotList) {
    using reliability::AsUnprivileged;
    std::string why;
    if (!reliability::PermissionCasesCanRun(&why)) GTEST_SKIP() << why;
    fs::path target = dir_ / "drop.txt";
    Write(target, "old");
    reliability::GiveToUnprivileged(dir_);
    reliability::GiveToUnprivileged(target);
    ASSERT_EQ(::chmod(dir_.c_str(), 0333), 0);
    Outcome closed = Outcome::Failure("not run");
    {
        const AsUnprivileged as;
        if (::geteuid() == 0) GTEST_SKIP() << "could not take the unprivileged identity";
        ASSERT_NE(::access(dir_.c_str(), R_OK), 0) << "the folder is still readable";
        OutputFile file;
        Outcome created = file.Create(target.string());
        ASSERT_TRUE(created) << created.reason();
        file.WriteText("new");
        closed = file.Close();
    }
    EXPECT_TRUE(closed) << closed.reason();
    ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
    EXPECT_EQ(Read(target), "new");
    EXPECT_EQ(Entries(), 1u);
}

}  // namespace
}  // namespace glyphcast
