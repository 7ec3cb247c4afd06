// Names another user may plant in a shared sticky folder: links and pipes there are followed
// or written only when they belong to the run's user or the folder's owner.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/atomic_file.h"
#include "base/shared_folder_links.h"
#include "base/stream_output.h"

namespace glyphcast {
namespace {

namespace fs = std::filesystem;

// Someone else: the user nobody is, by convention, on Debian.
constexpr uid_t kAnotherUser = 65534;

// A folder of its own per test holding shared/ (sticky, everyone may write, like /tmp),
// plain/ (an ordinary folder) and elsewhere/ with a file and a named pipe.
class SharedFolderLinksTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "giving a link to another user needs root";
        dir_ = fs::temp_directory_path() /
               ("glyphcast-links-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "shared");
        fs::create_directories(dir_ / "plain");
        fs::create_directories(dir_ / "elsewhere");
        ::chmod((dir_ / "shared").c_str(), 01777);
        std::ofstream(dir_ / "elsewhere" / "victim.txt") << "the victim's own words";
        ASSERT_EQ(::mkfifo((dir_ / "elsewhere" / "pipe").c_str(), 0666), 0);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    // A symbolic link at `at` pointing to `target`, owned by `owner`.
    std::string Link(const std::string& at, const fs::path& target, uid_t owner) {
        const fs::path link = dir_ / at;
        fs::create_symlink(target, link);
        EXPECT_EQ(::lchown(link.c_str(), owner, static_cast<gid_t>(-1)), 0);
        return link.string();
    }

    fs::path dir_;
    static inline int counter_ = 0;
};

TEST_F(SharedFolderLinksTest, OnlyTrustedNamesInSharedFoldersAreFollowed) {
    const fs::path victim = dir_ / "elsewhere" / "victim.txt";
    const fs::path pipe = dir_ / "elsewhere" / "pipe";
    const std::string kLink = "reached through a link that another user owns in the shared folder ";
    const struct {
        const char* name;
        std::string path;
        std::string refusal;  // empty: allowed
    } cases[] = {
        {"ForeignLinkToAFile", Link("shared/out.txt", victim, kAnotherUser),
         kLink + (dir_ / "shared").string() + "; not followed"},
        {"ForeignLinkToAPipe", Link("shared/out.html", pipe, kAnotherUser),
         kLink + (dir_ / "shared").string() + "; not followed"},
        {"ThroughAForeignLinkedFolder",
         Link("shared/art", dir_ / "elsewhere", kAnotherUser) + "/a.txt",
         kLink + (dir_ / "shared").string() + "; not followed"},
        {"ForeignLinkReachedThroughOwnLink",
         Link("plain/to-shared", dir_ / "shared", 0) + "/out.txt",
         kLink + (dir_ / "shared").string() + "; not followed"},
        {"ForeignPipe",
         [&] {
             const fs::path planted = dir_ / "shared" / "planted";
             ::mkfifo(planted.c_str(), 0666);
             ::chown(planted.c_str(), kAnotherUser, static_cast<gid_t>(-1));
             return planted.string();
         }(),
         "a pipe or device that another user owns in the shared folder " +
             (dir_ / "shared").string() + "; not written"},
        {"OwnLinkInSharedFolder", Link("shared/mine.txt", pipe, 0), ""},
        {"ForeignLinkInPlainFolder", Link("plain/out.txt", victim, kAnotherUser), ""},
        {"NewNameInSharedFolder", (dir_ / "shared" / "new.txt").string(), ""},
        {"DevNull", "/dev/null", ""},
    };
    for (const auto& c : cases) {
        const Outcome checked = CheckSharedFolderLinks(c.path);
        EXPECT_EQ(checked.ok(), c.refusal.empty()) << c.name;
        EXPECT_EQ(checked.reason(), c.refusal) << c.name;
    }
}

// The atomic writer refuses before it creates anything; the file behind the link is kept.
TEST_F(SharedFolderLinksTest, AtomicFilesRefuseAPlantedLink) {
    const fs::path victim = dir_ / "elsewhere" / "victim.txt";
    const std::string link = Link("shared/out.txt", victim, kAnotherUser);
    AtomicFile file;
    const Outcome opened = file.Open(link);
    EXPECT_FALSE(opened);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "shared"), fs::directory_iterator()), 1);
    std::ifstream in(victim);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the victim's own words");
}

// A pipe or device is opened once and checked as opened: another user's link or pipe in the
// shared folder is refused, the run's own are written, and a name that is a file or folder by
// the time it is opened is refused rather than written in place.
TEST_F(SharedFolderLinksTest, PipesAndDevicesAreCheckedAsOpened) {
    const fs::path pipe = dir_ / "elsewhere" / "pipe";
    // Each pipe is held open for reading, so that opening it for writing does not wait.
    std::vector<int> readers{::open(pipe.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC)};
    auto plantedPipe = [&](const char* name, uid_t owner) {
        const fs::path planted = dir_ / "shared" / name;
        ::mkfifo(planted.c_str(), 0666);
        EXPECT_EQ(::chown(planted.c_str(), owner, static_cast<gid_t>(-1)), 0);
        readers.push_back(::open(planted.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
        return planted.string();
    };
    const std::string shared = (dir_ / "shared").string();
    const struct {
        const char* name;
        std::string path;
        std::string refusal;  // empty: opened
    } cases[] = {
        {"ForeignLinkToAPipe", Link("shared/out.txt", pipe, kAnotherUser),
         "reached through a link that another user owns in the shared folder " + shared +
             "; not followed"},
        {"ForeignPipe", plantedPipe("theirs", kAnotherUser),
         "a pipe or device that another user owns in the shared folder " + shared +
             "; not written"},
        {"OwnLinkToAPipe", Link("shared/mine.txt", pipe, 0), ""},
        {"OwnPipe", plantedPipe("mine", 0), ""},
        {"PipeInPlainFolder", pipe.string(), ""},
        {"AFileByNow", (dir_ / "elsewhere" / "victim.txt").string(),
         "it is no longer a pipe or device; not written"},
        {"AFolderByNow", (dir_ / "plain").string(), "it is a folder"},
        {"Missing", (dir_ / "shared" / "gone").string(), "the folder does not exist"},
        {"DevNull", "/dev/null", ""},
    };
    for (const auto& c : cases) {
        Result<int> opened = OpenPipeOrDevice(c.path);
        EXPECT_EQ(opened.ok(), c.refusal.empty()) << c.name;
        EXPECT_EQ(opened.reason(), c.refusal) << c.name;
        if (opened) {
            EXPECT_EQ(::write(*opened, "x", 1), 1) << c.name;
            ::close(*opened);
        }
    }
    for (const int reader : readers) ::close(reader);
}

// A file another user left in the shared folder, readable and writable by everyone, does not
// hand its permission bits to the output that replaces it (nor does one reached through their
// link): the output gets the bits a new file gets. The run's own file there keeps its bits.
TEST_F(SharedFolderLinksTest, AnotherUsersFileHandsNoPermissionsToTheOutput) {
    const mode_t mask = ::umask(022);
    const fs::path theirs = dir_ / "shared" / "theirs.txt";
    const fs::path mine = dir_ / "shared" / "mine.txt";
    for (const fs::path& planted : {theirs, mine}) {
        std::ofstream(planted) << "earlier";
        ::chmod(planted.c_str(), 0666);
    }
    ASSERT_EQ(::chown(theirs.c_str(), kAnotherUser, static_cast<gid_t>(-1)), 0);
    const fs::path elsewhere = dir_ / "elsewhere" / "open.txt";
    std::ofstream(elsewhere) << "earlier";
    ::chmod(elsewhere.c_str(), 0666);
    ::chown(elsewhere.c_str(), kAnotherUser, static_cast<gid_t>(-1));
    const std::string linked = Link("shared/linked.txt", elsewhere, 0);
    const struct {
        std::string path;
        mode_t mode;
    } cases[] = {{theirs.string(), 0644}, {linked, 0644}, {mine.string(), 0666}};
    for (const auto& c : cases) {
        AtomicFile file;
        ASSERT_TRUE(file.Open(c.path)) << c.path;
        ASSERT_TRUE(file.Commit()) << c.path;
        struct stat written {};
        ASSERT_EQ(::lstat(c.path.c_str(), &written), 0);
        EXPECT_EQ(written.st_mode & 0777, c.mode) << c.path;
    }
    ::umask(mask);
}

}  // namespace
}  // namespace glyphcast
