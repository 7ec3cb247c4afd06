// Bad input through the window's own commands, on the offscreen platform with the requesters,
// the message box and the default-application opener replaced: damaged pictures picked in
// Load Image, a source that turns bad before Convert, outputs that cannot be written. Each
// must be reported with the file and the reason, must leave the earlier output file as it
// was, and must leave the window able to load and convert the next good picture at once.

#include <sys/mount.h>
#include <sys/stat.h>

#include <filesystem>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/dispatch.h"
#include "app/shared_values.h"
#include "app/window_run_host.h"
#include "desktop/command_fixture.h"
#include "reliability/access.h"
#include "reliability/bad_files.h"

namespace glyphcast::reliability {
namespace {

using C = ControlId;
using glyphcast::testing::CommandTest;

const std::string kLoadTitle = "Glyphcast v1.07  |  Load Image";
const std::string kEarlier = "the earlier output, which a failed run must keep\n";

using glyphcast::testing::Control;

// The three ways a window run writes: the text writer, the HTML writer, and the glyph
// renderer with an encoder.
struct Output {
    const char* name;
    int32_t format_index;  // in OutputFormatBox
    const char* fixed_name;
};
const Output kOutputs[] = {
    {"Text", 0, "output.txt"},
    {"Html", 1, "output.html"},
    {"Png", 4, "output.png"},
};

class WindowBadInputTest : public CommandTest {
  protected:
    void SetUp() override {
        CommandTest::SetUp();
        good_ = MakePicture("good.bmp", 48, 32, BusyPixel);
        LoadThroughMenu(good_);
        ASSERT_EQ(SourcePath, good_);
        messages_.clear();
    }

    void TearDown() override {
        // Back into the working folder, out of anything mounted below it, before it goes.
        std::filesystem::current_path(work_);
        if (!mounted_.empty()) ::umount2(mounted_.c_str(), MNT_DETACH);
        ::chmod(work_.c_str(), 0755);
        CommandTest::TearDown();
    }

    void Convert(const Output& output) {
        SetState(C::kOutputFormatBox, output.format_index);
        SetState(C::kModeBox, 1);
        HandleEvent(Control(C::kConvertButton));
    }

    // The window is still usable: a good picture loads and converts right away. A black
    // picture gives the darkest character in every cell of its text.
    void ExpectUsable() {
        messages_.clear();
        const std::string black = MakeSolidPicture("black.bmp", 40, 20, 0);
        LoadThroughMenu(black);
        EXPECT_EQ(SourcePath, black);
        EXPECT_TRUE(messages_.empty());
        Convert(kOutputs[0]);
        std::istringstream text(ReadFile("output.txt"));
        int rows = 0;
        for (std::string row; std::getline(text, row); ++rows) {
            EXPECT_EQ(row, std::string(40, '#') + "\r") << "row " << rows;
        }
        EXPECT_EQ(rows, 20);
        EXPECT_TRUE(
            std::regex_match(ReadStatusText(),
                             std::regex(R"( Conversion of 'black\.bmp' done in \d+ ms\. Ready\.)")))
            << ReadStatusText();
    }

    std::string good_;
    std::filesystem::path mounted_;
};

// ---- Load Image with a damaged, missing, unreadable picture or a folder ----

struct LoadCase {
    std::string name;
    ByteString (*bytes)();  // the picture's bytes, or null for the special cases below
    std::string reason;
};

std::vector<LoadCase> LoadCases() {
    std::vector<LoadCase> cases;
    for (const DamagedPicture& damaged : DamagedPictures()) {
        cases.push_back({damaged.name, damaged.bytes, damaged.reason});
    }
    cases.push_back({"PictureIsAFolder", nullptr, "it is a folder"});
    cases.push_back({"PictureMissing", nullptr, "file not found"});
    cases.push_back({"PictureUnreadable", nullptr, "permission denied"});
    return cases;
}

void PrintTo(const LoadCase& load, std::ostream* out) {
    *out << load.name;
}

class WindowLoadTest : public WindowBadInputTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(WindowLoadTest, ShowsTheFileAndReasonAndKeepsTheLoadedPicture) {
    const LoadCase& load = GetParam();
    Convert(kOutputs[0]);
    const std::string earlier = ReadFile("output.txt");
    ASSERT_FALSE(earlier.empty());
    const std::string title = ReadWindowTitle();

    const std::string picture = Path("picture");
    bool unprivileged = false;
    if (load.bytes != nullptr) {
        WriteFile(picture, load.bytes());
    } else if (load.name == "PictureIsAFolder") {
        std::filesystem::create_directory(picture);
    } else if (load.name == "PictureUnreadable") {
        std::string why;
        if (!PermissionCasesCanRun(&why, {work_})) GTEST_SKIP() << why;
        WriteFile(picture, GoodPicture(PictureFormat::kBmp, 8, 8));
        ::chmod(picture.c_str(), 0);
        unprivileged = true;
    }
    {
        const AsUnprivileged as(unprivileged);
        LoadThroughMenu(picture);
    }

    ASSERT_EQ(messages_.size(), 1u) << "one message box";
    EXPECT_EQ(messages_[0].title, kLoadTitle);
    const std::string& text = messages_[0].text;
    std::cout << "[   SHOWN  ] " << text << '\n';
    const std::string start = "Could not load 'picture': ";
    ASSERT_GT(text.size(), start.size() + 1) << text;
    EXPECT_EQ(text.substr(0, start.size()), start) << text;
    EXPECT_EQ(text.back(), '.') << text;
    const std::string reason = text.substr(start.size(), text.size() - start.size() - 1);
    // The window gives its own advice where the converter's names an option of its own.
    const std::string expected = WindowReason(load.reason, "choose a smaller picture");
    EXPECT_TRUE(ReasonMatches(reason, expected)) << reason << "\nexpected: " << expected;
    EXPECT_EQ(text.find("--max-pixels"), std::string::npos) << text;
    EXPECT_EQ(ReadStatusText(), " " + text);
    EXPECT_EQ(SourcePath, good_) << "the earlier picture stays loaded";
    EXPECT_EQ(ReadWindowTitle(), title);
    EXPECT_EQ(ReadFile("output.txt"), earlier);

    ExpectUsable();
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowLoadTest, ::testing::ValuesIn(LoadCases()),
                         [](const ::testing::TestParamInfo<LoadCase>& param) {
                             return param.param.name;
                         });

// ---- Convert after the loaded source turned bad, or into an output that cannot be written ----

enum class Blamed { kSource, kOutput };

struct RunCase {
    const char* name;
    Blamed blamed;
    const char* reason;
};

const RunCase kRunCases[] = {
    {"SourceDeleted", Blamed::kSource, "file not found"},
    {"SourceEmptied", Blamed::kSource, "the file is empty"},
    {"SourceCutShort", Blamed::kSource, "damaged bitmap file: file too short for its headers"},
    {"SourceReplacedByAFolder", Blamed::kSource, "it is a folder"},
    {"SourceUnreadable", Blamed::kSource, "permission denied"},
    {"OutputReadOnly", Blamed::kOutput, "permission denied"},
    {"OutputIsAFolder", Blamed::kOutput, "it is a folder"},
    {"DiskFull", Blamed::kOutput, "the disk is full"},
};

using RunParam = std::tuple<RunCase, Output>;

void PrintTo(const RunCase& run, std::ostream* out) {
    *out << run.name;
}
void PrintTo(const Output& output, std::ostream* out) {
    *out << output.name;
}

class WindowRunTest : public WindowBadInputTest, public ::testing::WithParamInterface<RunParam> {
  protected:
    // Makes the case's fault; false (with the reason) when it cannot be made here.
    bool Break(const RunCase& run, const Output& output, bool* unprivileged, std::string* why) {
        const std::string name = run.name;
        const std::filesystem::path source = good_;
        if (name == "SourceDeleted") {
            std::filesystem::remove(source);
        } else if (name == "SourceEmptied") {
            WriteFile(source, {});
        } else if (name == "SourceCutShort") {
            // Cut in its headers: a bitmap cut in its pixels converts as far as its rows go.
            const ByteString whole = GoodPicture(PictureFormat::kBmp, 48, 32);
            WriteFile(source, Cut(whole, 30));
        } else if (name == "SourceReplacedByAFolder") {
            std::filesystem::remove(source);
            std::filesystem::create_directory(source);
        } else if (name == "SourceUnreadable" || name == "OutputReadOnly") {
            if (!PermissionCasesCanRun(why, {work_})) return false;
            *unprivileged = true;
            GiveToUnprivileged(work_);
            GiveToUnprivileged(output.fixed_name);
            ::chmod(name == "SourceUnreadable" ? source.c_str() : output.fixed_name,
                    name == "SourceUnreadable" ? 0 : 0444);
        } else if (name == "OutputIsAFolder") {
            std::filesystem::remove(output.fixed_name);
            std::filesystem::create_directory(output.fixed_name);
        } else if (name == "DiskFull") {
            const std::filesystem::path disk = work_ / "disk";
            if (!MountFullDisk(disk, why)) return false;
            mounted_ = disk;
            std::filesystem::current_path(disk);
            WriteFile(output.fixed_name, ByteString(kEarlier.begin(), kEarlier.end()));
            FillUp(disk);
        }
        return true;
    }
};

TEST_P(WindowRunTest, ReportsTheFailureAndKeepsTheEarlierOutput) {
    const auto& [run, output] = GetParam();
    WriteFile(output.fixed_name, ByteString(kEarlier.begin(), kEarlier.end()));
    bool unprivileged = false;
    std::string why;
    if (!Break(run, output, &unprivileged, &why)) GTEST_SKIP() << why;
    const bool outputIsFile = std::filesystem::is_regular_file(output.fixed_name);
    const std::vector<std::string> before = FolderEntries(".");

    {
        const AsUnprivileged as(unprivileged);
        Convert(output);
    }

    const std::string status = ReadStatusText();
    std::cout << "[   SHOWN  ] " << status << '\n';
    const std::string start = " Conversion of 'good.bmp' failed: ";
    ASSERT_GT(status.size(), start.size() + 1) << status;
    EXPECT_EQ(status.substr(0, start.size()), start) << status;
    EXPECT_EQ(status.back(), '.') << status;
    std::string reason = status.substr(start.size(), status.size() - start.size() - 1);
    if (run.blamed == Blamed::kOutput) {
        const std::string about = "could not write '" + std::string(output.fixed_name) + "' (";
        EXPECT_EQ(reason.substr(0, about.size()), about) << status;
        EXPECT_EQ(reason.back(), ')') << status;
        if (reason.size() > about.size())
            reason = reason.substr(about.size(), reason.size() - about.size() - 1);
    }
    EXPECT_EQ(reason, run.reason) << status;
    EXPECT_TRUE(messages_.empty()) << "a run reports in the status line only";
    EXPECT_TRUE(opened_.empty()) << "a failed run opens nothing";
    if (outputIsFile) {
        ::chmod(output.fixed_name, 0644);
        EXPECT_EQ(ReadFile(output.fixed_name), kEarlier) << "the earlier output was changed";
    }
    EXPECT_EQ(FolderEntries("."), before) << "a file was left or removed";

    // With the fault put right, the next conversion works at once.
    if (!mounted_.empty()) std::filesystem::current_path(work_);
    if (std::filesystem::is_directory(output.fixed_name))
        std::filesystem::remove(output.fixed_name);
    ExpectUsable();
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowRunTest,
                         ::testing::Combine(::testing::ValuesIn(kRunCases),
                                            ::testing::ValuesIn(kOutputs)),
                         [](const ::testing::TestParamInfo<RunParam>& param) {
                             return std::string(std::get<0>(param.param).name) + "_" +
                                    std::get<1>(param.param).name;
                         });

// ---- Save into a folder that does not exist ----

TEST_F(WindowBadInputTest, SavingIntoAMissingFolderReportsTheFileAndWritesNothing) {
    const std::string target = Path("no such folder/art.txt");
    Answer(target, 0);
    HandleEvent({EventKind::kMenuEvent, static_cast<int32_t>(MenuItemId::kSaveTextItem)});
    EXPECT_EQ(ReadStatusText(),
              " Conversion of 'good.bmp' failed: could not write 'art.txt' (the folder does not "
              "exist).");
    EXPECT_FALSE(std::filesystem::exists(Path("no such folder")));
    EXPECT_TRUE(opened_.empty());
    ExpectUsable();
}

}  // namespace
}  // namespace glyphcast::reliability
