#include <sched.h>
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <fstream>
#include <string>

#include "base/file_types.h"
#include "base/processors.h"
#include "temporary_folder.h"

namespace glyphcast {
namespace {

// A process confined to fewer processors than the machine has (taskset, a container, a batch
// system) must count only those: more threads than that only wait for each other.
TEST(UsableProcessorsTest, CountsTheProcessorsOfTheAffinityMask) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    EXPECT_EQ(UsableProcessors(), CPU_COUNT(&allowed));

    int first = 0;
    while (!CPU_ISSET(first, &allowed)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const int confined = UsableProcessors();
    ASSERT_EQ(sched_setaffinity(0, sizeof allowed, &allowed), 0);
    EXPECT_EQ(confined, 1);
}

TEST(FileTypesTest, DevicesAndPipesAreWrittenInPlaceFilesAndFoldersAreNot) {
    testing::TemporaryFolder folder("glyphcast-file-types");
    const std::string file = (folder / "picture.txt").string();
    std::ofstream(file) << "x";
    const std::string pipe = (folder / "pipe").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const struct {
        std::string path;
        bool device_or_pipe;
    } cases[] = {
        {"/dev/null", true},
        {pipe, true},
        {file, false},
        {folder.path().string(), false},
        {(folder / "missing").string(), false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsDeviceOrPipe(c.path), c.device_or_pipe) << c.path;
}

}  // namespace
}  // namespace glyphcast
