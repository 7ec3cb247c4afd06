// A long window session: 200 conversions in a row through the Convert command, cycling
// through every output format and every mode, on the offscreen platform. Memory must settle:
// the resident size after the last run stays within 5 % of the size after the tenth, so
// nothing a run takes (pictures, grids, fonts, files) is kept past its end.

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <string>

#include "app/dispatch.h"
#include "desktop/command_fixture.h"
#include "reliability/bad_files.h"

namespace glyphcast::reliability {
namespace {

using C = ControlId;
using glyphcast::testing::CommandTest;

// Resident memory of this process in bytes, from the second field of /proc/self/statm.
long ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

struct FormatFile {
    int32_t index;  // in OutputFormatBox
    const char* fixed_name;
};
const FormatFile kFormats[] = {
    {0, "output.txt"}, {1, "output.html"}, {2, "output.bmp"}, {3, "output.jpg"}, {4, "output.png"},
};

using WindowSoakTest = CommandTest;

TEST_F(WindowSoakTest, TwoHundredConversionsKeepResidentMemorySteady) {
    constexpr int kRuns = 200;
    constexpr int kSettled = 10;
    const std::string picture = MakePicture("soak.bmp", 200, 150, BusyPixel);
    LoadThroughMenu(picture);
    ASSERT_EQ(SourcePath, picture);
    SetText(C::kFixedCharField, "&");
    const std::regex done(R"( Conversion of 'soak\.bmp' done in \d+ ms\. Ready\.)");

    long afterSettled = 0;
    for (int run = 1; run <= kRuns; ++run) {
        // Five formats against three modes: every pairing comes round every fifteen runs.
        const FormatFile& format = kFormats[run % 5];
        SetState(C::kOutputFormatBox, format.index);
        SetState(C::kModeBox, run % 3);
        std::filesystem::remove(format.fixed_name);
        HandleEvent({EventKind::kControlEvent, static_cast<int32_t>(C::kConvertButton)});
        ASSERT_TRUE(std::regex_match(ReadStatusText(), done))
            << "run " << run << ": " << ReadStatusText();
        ASSERT_GT(std::filesystem::file_size(format.fixed_name), 0u) << "run " << run;
        if (run == kSettled) afterSettled = ResidentBytes();
    }
    const long afterLast = ResidentBytes();

    std::cout << "[   MEMORY ] resident after run " << kSettled << ": " << afterSettled / 1024
              << " KiB, after run " << kRuns << ": " << afterLast / 1024 << " KiB ("
              << (afterLast - afterSettled) * 100.0 / static_cast<double>(afterSettled) << " %)\n";
    EXPECT_LE(afterLast, afterSettled + afterSettled / 20);
}

}  // namespace
}  // namespace glyphcast::reliability
