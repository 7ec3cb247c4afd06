// Convert in every format and the three Save items, driven through the window's dispatch:
// the files must hold exactly the bytes glyphcast-cli writes for the same picture and
// settings, with the status lines, opening and failure handling of a window run.

#include <QMetaObject>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/dispatch.h"
#include "app/shared_values.h"
#include "app/window_run_host.h"
#include "base/tick_counter.h"
#include "command_fixture.h"
#include "desktop/services.h"

namespace glyphcast {
namespace {

using testing::CommandTest;
using C = ControlId;
using M = MenuItemId;

using testing::Control;
using testing::Menu;

// A small picture with colour and brightness in both directions, so every ramp character and
// a spread of span colours turn up.
Colour Gradient(int x, int y) {
    return MakeColour(static_cast<uint32_t>(x % 240 * 255 / 239),
                      static_cast<uint32_t>(y % 150 * 255 / 149),
                      static_cast<uint32_t>((x + y) % 390 * 255 / 388));
}

const char kCli[] = GLYPHCAST_BINARY_DIR "/cli/glyphcast-cli";

std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

class ConversionTest : public CommandTest {
  protected:
    void SetUp() override {
        CommandTest::SetUp();
        picture_ = MakePicture("pic.bmp", 240, 150, Gradient);
        LoadThroughMenu(picture_);
        ASSERT_EQ(SourcePath, picture_);
        requesters_.clear();
    }

    // What glyphcast-cli writes for the window's current settings.
    std::string ConverterOutput(const std::string& format, const std::string& name) {
        const std::string out = Path(name);
        const std::string command =
            std::string(kCli) + " " + Quoted(picture_) + " -o " + Quoted(out) + " -f " + format +
            " -s " + ReadText(C::kSizePercentField) + " -m " +
            std::to_string(ReadState(C::kModeBox) + 1) + " -q " +
            std::to_string(ReadState(C::kJpegQualityBox)) + " --font-size " +
            ReadText(C::kFontSizeField) + " --pitch-x " + ReadText(C::kSpacingXField) +
            " --pitch-y " + ReadText(C::kSpacingYField) + " -c " +
            Quoted(ReadText(C::kFixedCharField)) + " --dpi " + std::to_string(ScreenDpiY());
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return ReadFile(out);
    }

    std::string picture_;
};

// A run ends with the bar set to 0, which it keeps at its minimum and shows empty; a run that
// failed before its pass leaves it empty too.
void ExpectProgressEmpty() {
    EXPECT_LE(ReadState(C::kConversionProgress), ReadProgressMinimum(C::kConversionProgress));
}

// The n of a completion line " Conversion of '<file>' done in <n> ms." + ending, written in
// decimal without leading zeros; -1 when the line has any other shape.
int64_t DoneMilliseconds(const std::string& line, const std::string& file,
                         const std::string& ending) {
    const std::string head = " Conversion of '" + file + "' done in ";
    const std::string tail = " ms." + ending;
    if (line.size() <= head.size() + tail.size()) return -1;
    if (line.compare(0, head.size(), head) != 0) return -1;
    if (line.compare(line.size() - tail.size(), tail.size(), tail) != 0) return -1;
    const std::string digits = line.substr(head.size(), line.size() - head.size() - tail.size());
    if (digits.find_first_not_of("0123456789") != std::string::npos) return -1;
    if (digits.size() > 1 && digits[0] == '0') return -1;
    return std::stoll(digits);
}

bool IsDoneReady(const std::string& line, const std::string& file = "pic.bmp") {
    return DoneMilliseconds(line, file, " Ready.") >= 0;
}

TEST_F(ConversionTest, ConvertWritesTheConvertersBytesInEveryFormatAndMode) {
    ASSERT_TRUE(std::filesystem::exists(kCli)) << "build glyphcast-cli first";
    const struct {
        int32_t format;
        const char* cli_format;
        const char* fixed_name;
        int32_t mode_index;
        int32_t quality;
    } cases[] = {
        {0, "text", "output.txt", 2, 7},  // text is monochrome whatever the mode says
        {1, "html", "output.html", 0, 7}, {1, "html", "output.html", 1, 7},
        {1, "html", "output.html", 2, 7}, {2, "bmp", "output.bmp", 0, 7},
        {2, "bmp", "output.bmp", 1, 7},   {3, "jpg", "output.jpg", 2, 4},
        {4, "png", "output.png", 1, 7},
    };
    SetText(C::kSizePercentField, "40");
    SetText(C::kFixedCharField, "&");
    SetText(C::kSpacingXField, "7");
    for (const auto& test : cases) {
        SCOPED_TRACE(std::string(test.fixed_name) + ", mode " +
                     std::to_string(test.mode_index + 1));
        opened_.clear();
        SetState(C::kOutputFormatBox, test.format);
        SetState(C::kModeBox, test.mode_index);
        SetState(C::kJpegQualityBox, test.quality);
        std::ofstream(test.fixed_name) << "left by an earlier run";

        HandleEvent(Control(C::kConvertButton));

        const std::string written = ReadFile(test.fixed_name);
        ASSERT_GT(written.size(), 20u);
        EXPECT_TRUE(written == ConverterOutput(test.cli_format, "expected.out"))
            << "the window's file differs from the converter's";
        EXPECT_TRUE(IsDoneReady(ReadStatusText())) << ReadStatusText();
        EXPECT_EQ(opened_, std::vector<std::string>{test.fixed_name});
        ExpectProgressEmpty();
        EXPECT_FALSE(SlotPresent(kWorkImage));
        EXPECT_EQ(SlotPresent(kRenderImage), test.format >= 2);
    }
    EXPECT_TRUE(messages_.empty());
    EXPECT_TRUE(requesters_.empty());
}

TEST_F(ConversionTest, ConvertItemRunsLikeTheButtonAndOpensNothingWhenUnticked) {
    SetState(C::kOutputFormatBox, 0);
    SetState(C::kOpenConvertedCheck, 0);
    HandleEvent(Menu(M::kConvertItem));
    EXPECT_EQ(ReadFile("output.txt"), ConverterOutput("text", "expected.txt"));
    EXPECT_TRUE(IsDoneReady(ReadStatusText()));
    EXPECT_TRUE(opened_.empty());
    // The range the pass set: 60 x 30 cells at 30 % (the side divided by 100 first).
    EXPECT_EQ(ReadProgressMinimum(C::kConversionProgress), 1);
    EXPECT_EQ(ReadProgressMaximum(C::kConversionProgress), 60 * 30);
}

TEST_F(ConversionTest, ElapsedTimeIsTheThirtyTwoBitDifferenceAcrossAWrap) {
    uint32_t now = 0xFFFFFFF0u;
    SetTickSourceForTesting([&now] { return now += 3; });
    SetState(C::kOutputFormatBox, 0);
    HandleEvent(Control(C::kConvertButton));
    SetTickSourceForTesting({});
    const int64_t elapsed = DoneMilliseconds(ReadStatusText(), "pic.bmp", " Ready.");
    EXPECT_GT(elapsed, 0);
    EXPECT_LT(elapsed, 100000) << "a wrap must not give a huge time";
    EXPECT_EQ(RunStartTick, 0xFFFFFFF3u);
}

TEST_F(ConversionTest, SaveNamesFollowThePatternAndTheTypedExtension) {
    struct Case {
        MenuItemId item;
        std::string typed;  // relative to the work folder
        int32_t pattern;
        std::string saved;  // the file that must appear
        std::string magic;  // its first bytes
    };
    std::filesystem::create_directories(Path("my.dir"));
    const std::vector<Case> cases = {
        {M::kSaveTextItem, "art", 0, "art.txt", ""},
        {M::kSaveTextItem, "art", 1, "art", ""},
        {M::kSaveTextItem, "notes.dat", 0, "notes.dat", ""},
        {M::kSaveTextItem, "my.dir/art", 0, "my.dir/art.txt", ""},
        {M::kSaveHtmlItem, "page", 0, "page.html", "<pre style="},
        {M::kSaveHtmlItem, "page.htm", 0, "page.htm", "<pre style="},
        {M::kSaveHtmlItem, "page", 1, "page", "<pre style="},
        {M::kSaveImageItem, "picture", 0, "picture.bmp", "BM"},
        {M::kSaveImageItem, "picture", 1, "picture.jpg", "\xFF\xD8\xFF"},
        {M::kSaveImageItem, "picture", 2, "picture.png", "\x89PNG"},
        {M::kSaveImageItem, "all", 3, "all.bmp", "BM"},
        {M::kSaveImageItem, "picture.png", 1, "picture.png", "\xFF\xD8\xFF"},
        {M::kSaveImageItem, "my.dir/picture", 2, "my.dir/picture.png", "\x89PNG"},
    };
    SetText(C::kSizePercentField, "20");
    for (const Case& test : cases) {
        SCOPED_TRACE(test.typed + " with pattern " + std::to_string(test.pattern));
        std::filesystem::remove(Path(test.saved));
        opened_.clear();
        status_when_opened_.clear();
        Answer(Path(test.typed), test.pattern);

        HandleEvent(Menu(test.item));

        EXPECT_EQ(SavePath, Path(test.saved));
        ASSERT_TRUE(std::filesystem::is_regular_file(Path(test.saved)));
        EXPECT_EQ(ReadFile(Path(test.saved)).substr(0, test.magic.size()), test.magic);
        const std::string file_part = std::filesystem::path(test.saved).filename().string();
        EXPECT_EQ(ReadStatusText(), " Saved '" + file_part + "'. Ready.");
        EXPECT_EQ(opened_, std::vector<std::string>{SavePath});
        ASSERT_EQ(status_when_opened_.size(), 1u);
        EXPECT_TRUE(DoneMilliseconds(status_when_opened_[0], "pic.bmp", "") >= 0)
            << status_when_opened_[0];
    }
    // The text save holds what Convert writes for the same settings.
    SetState(C::kOutputFormatBox, 0);
    HandleEvent(Control(C::kConvertButton));
    EXPECT_EQ(ReadFile(Path("art.txt")), ReadFile("output.txt"));
    EXPECT_TRUE(messages_.empty());
}

TEST_F(ConversionTest, SaveRequestersCarryTheirTitlesNamesAndPatterns) {
    const struct {
        MenuItemId item;
        int32_t format;
        RequesterCall call;
    } cases[] = {
        {M::kSaveTextItem,
         3,
         {true, "Glyphcast v1.07  |  Save Ascii as a Text", "output.txt",
          "Text (*.TXT)|*.txt|Alle Dateien (*.*)|*.*", 0}},
        {M::kSaveHtmlItem,
         3,
         {true, "Glyphcast v1.07  |  Save Ascii as a HTML", "output.html",
          "HTML (*.HTM;*.HTML)|*.htm;*.html|Alle Dateien (*.*)|*.*", 0}},
    };
    const std::string image_patterns =
        "BMP (*.BMP)|*.bmp|JPEG (*.JPG;*.JPEG)|*.jpg;*.jpeg|PNG (*.PNG)|*.png|Alle Dateien "
        "(*.*)|*.*";
    for (const auto& test : cases) {
        requesters_.clear();
        HandleEvent(Menu(test.item));
        ASSERT_EQ(requesters_.size(), 1u);
        EXPECT_EQ(requesters_[0].save, test.call.save);
        EXPECT_EQ(requesters_[0].title, test.call.title);
        EXPECT_EQ(requesters_[0].initial_path, test.call.initial_path);
        EXPECT_EQ(requesters_[0].patterns, test.call.patterns);
        EXPECT_EQ(requesters_[0].preselected, test.call.preselected);
    }
    // The picture requester opens on the pattern of the chosen format.
    for (int32_t format = 0; format <= 4; ++format) {
        SCOPED_TRACE(format);
        requesters_.clear();
        SetState(C::kOutputFormatBox, format);
        HandleEvent(Menu(M::kSaveImageItem));
        ASSERT_EQ(requesters_.size(), 1u);
        EXPECT_EQ(requesters_[0].title, "Glyphcast v1.07  |  Save Ascii as an Image");
        EXPECT_EQ(requesters_[0].initial_path, "output");
        EXPECT_EQ(requesters_[0].patterns, image_patterns);
        EXPECT_EQ(requesters_[0].preselected, format - 2);
    }
}

TEST_F(ConversionTest, CancelledSaveTouchesNothing) {
    SetState(C::kOutputFormatBox, 4);
    HandleEvent(Control(C::kConvertButton));
    ASSERT_TRUE(SlotPresent(kRenderImage));
    const Raster before = SlotRaster(kRenderImage);
    const std::string png = ReadFile("output.png");
    for (MenuItemId item : {M::kSaveTextItem, M::kSaveHtmlItem, M::kSaveImageItem}) {
        SCOPED_TRACE(static_cast<int>(item));
        SavePath = "left from before";
        StatusText(" Ready.");
        opened_.clear();
        HandleEvent(Menu(item));  // no answer queued: cancelled
        EXPECT_TRUE(SavePath.empty());
        EXPECT_EQ(ReadStatusText(), " Ready.");
        EXPECT_TRUE(opened_.empty());
        EXPECT_EQ(SlotRaster(kRenderImage).pixels, before.pixels) << "nothing was rendered";
    }
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(work_)) {
        files.push_back(entry.path().filename().string());
    }
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"output.png", "pic.bmp"}));
    EXPECT_EQ(ReadFile("output.png"), png);
}

TEST_F(ConversionTest, FailedRunIsReportedAndLeavesTheEarlierOutput) {
    struct Case {
        const char* name;
        int32_t format;  // -1: Save Ascii as a Text into "saved.txt"
        const char* output;
        bool remove_source;  // else the output name is taken by a folder
        const char* reason;  // the reason part of the status line
    };
    const std::vector<Case> cases = {
        {"text, source gone", 0, "output.txt", true, "file not found"},
        {"html, source gone", 1, "output.html", true, "file not found"},
        {"png, source gone", 4, "output.png", true, "file not found"},
        {"saved text, source gone", -1, "saved.txt", true, "file not found"},
        {"text, output is a folder", 0, "output.txt", false,
         "could not write 'output.txt' (it is a folder)"},
        {"jpeg, output is a folder", 3, "output.jpg", false,
         "could not write 'output.jpg' (it is a folder)"},
    };
    const std::string kept_copy = Path("kept.bmp");
    std::filesystem::copy_file(picture_, kept_copy);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::filesystem::copy_file(kept_copy, picture_,
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::remove_all(test.output);
        if (test.remove_source) {
            std::ofstream(test.output) << "earlier output";
            std::filesystem::remove(picture_);
        } else {
            std::filesystem::create_directory(test.output);
        }
        opened_.clear();
        if (test.format < 0) {
            Answer(Path(test.output), 0);
            HandleEvent(Menu(M::kSaveTextItem));
        } else {
            SetState(C::kOutputFormatBox, test.format);
            HandleEvent(Control(C::kConvertButton));
        }
        EXPECT_EQ(ReadStatusText(),
                  std::string(" Conversion of 'pic.bmp' failed: ") + test.reason + ".");
        EXPECT_TRUE(opened_.empty());
        if (test.remove_source) {
            EXPECT_EQ(ReadFile(test.output), "earlier output");
        } else {
            EXPECT_TRUE(std::filesystem::is_directory(test.output));
        }
        ExpectProgressEmpty();
    }
    EXPECT_TRUE(messages_.empty());
}

// Makes the file at name a different one in one respect only, keeping the others as they were.
enum class Change { kNone, kReplacedSameBytesAndTime, kRewrittenInPlaceLaterTime, kAppended };

void ApplyChange(const std::string& name, Change change) {
    struct stat before {};
    ASSERT_EQ(::stat(name.c_str(), &before), 0) << name;
    const timespec times[2] = {before.st_atim, before.st_mtim};
    switch (change) {
        case Change::kNone:
            return;
        case Change::kReplacedSameBytesAndTime: {
            // A copy renamed over the name: same bytes and time, another inode.
            const std::string copy = name + ".copy";
            std::filesystem::copy_file(name, copy);
            ASSERT_EQ(::utimensat(AT_FDCWD, copy.c_str(), times, 0), 0);
            std::filesystem::rename(copy, name);
            return;
        }
        case Change::kRewrittenInPlaceLaterTime: {
            // Same inode and size; the time moves on as any write would move it.
            std::fstream file(name, std::ios::in | std::ios::out | std::ios::binary);
            file.put('X');
            file.close();
            timespec later[2] = {before.st_atim, before.st_mtim};
            later[1].tv_sec += 2;
            ASSERT_EQ(::utimensat(AT_FDCWD, name.c_str(), later, 0), 0);
            return;
        }
        case Change::kAppended: {
            std::ofstream(name, std::ios::app | std::ios::binary) << "more";
            ASSERT_EQ(::utimensat(AT_FDCWD, name.c_str(), times, 0), 0);
            return;
        }
    }
}

TEST_F(ConversionTest, ExitDeletesOnlyTheOutputsThisRunWroteWhileTheyAreUnchanged) {
    struct Output {
        int32_t format;
        const char* name;
        Change change;
        bool deleted_when_ticked;
    };
    const Output outputs[] = {
        {0, "output.txt", Change::kNone, true},
        {1, "output.html", Change::kReplacedSameBytesAndTime, false},
        {2, "output.bmp", Change::kRewrittenInPlaceLaterTime, false},
        {4, "output.png", Change::kAppended, false},
    };
    for (const bool ticked : {true, false}) {
        SCOPED_TRACE(ticked ? "box ticked" : "box unticked");
        TearDown();
        SetUp();
        // The user's own file under a fixed name, which this run never writes.
        std::ofstream("output.jpg") << "the user's own";
        for (const Output& output : outputs) {
            SetState(C::kOutputFormatBox, output.format);
            HandleEvent(Control(C::kConvertButton));
            ASSERT_TRUE(IsDoneReady(ReadStatusText())) << ReadStatusText();
            ApplyChange(output.name, output.change);
        }
        Answer(Path("kept"), 0);
        HandleEvent(Menu(M::kSaveTextItem));
        SetState(C::kDeleteOnExitCheck, ticked ? 1 : 0);

        EXPECT_EQ(HandleEvent(Menu(M::kExitItem)), LoopStep::kExit);

        for (const Output& output : outputs) {
            EXPECT_EQ(std::filesystem::exists(output.name), !(ticked && output.deleted_when_ticked))
                << output.name;
        }
        EXPECT_EQ(ReadFile("output.jpg"), "the user's own");
        EXPECT_TRUE(std::filesystem::exists(Path("kept.txt")));
    }
}

TEST_F(ConversionTest, ExitLeavesAFixedNameAlonePutThereAfterALaterSaveAs) {
    HandleEvent(Control(C::kConvertButton));  // output.jpg, written by this run
    ASSERT_TRUE(IsDoneReady(ReadStatusText()));
    // The user then saves over that name through the requester: no longer the fixed output.
    Answer(Path("output.jpg"), 1);
    HandleEvent(Menu(M::kSaveImageItem));
    ASSERT_EQ(ReadStatusText(), " Saved 'output.jpg'. Ready.");
    EXPECT_EQ(HandleEvent(Menu(M::kExitItem)), LoopStep::kExit);
    EXPECT_TRUE(std::filesystem::exists("output.jpg"));
}

// ---- The window's run host -----------------------------------------------------------------

TEST_F(ConversionTest, HostPollsOnlyAfterEnoughCellsAndMilliseconds) {
    uint32_t now = 1000;
    SetTickSourceForTesting([&now] { return now; });
    const struct {
        const char* name;
        int cells;
        uint32_t advance_ms;
        bool polled;
    } cases[] = {
        {"too few cells", WindowRunHost::kCellsPerClockCheck - 1, 100, false},
        {"too little time", WindowRunHost::kCellsPerClockCheck, WindowRunHost::kPollIntervalMs - 1,
         false},
        {"both", WindowRunHost::kCellsPerClockCheck, WindowRunHost::kPollIntervalMs, true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        WindowRunHost host;
        host.ProgressRange(1000);
        // A notification waiting in the pending slot shows whether the host took it.
        RaiseNotification(Control(C::kSpacingXField));
        SetText(C::kSpacingXField, "23");
        now += test.advance_ms;
        for (int cell = 1; cell <= test.cells; ++cell) {
            host.Progress(cell * 10);
            host.Poll();
        }
        // A pitch typed during the run applies once the platform has been polled.
        EXPECT_EQ(host.PitchX(), test.polled ? 23 : 9);
        // Unpolled, the bar still shows the start of the range it was given.
        EXPECT_EQ(ReadState(C::kConversionProgress),
                  test.polled ? test.cells * 10 : ReadProgressMinimum(C::kConversionProgress));
        EXPECT_EQ(PollEvent().kind == EventKind::kNone, test.polled);
        SetText(C::kSpacingXField, "9");
        DiscardEvents();
        host.Progress(0);
    }
    SetTickSourceForTesting({});
}

// Runs `act` inside the first poll of the pass. The window takes events while it decodes the
// picture too, before the pass, so the call comes back every millisecond until the pass has
// begun.
void DuringThePass(QObject& context, const std::string& file, std::function<void()> act) {
    auto attempt = std::make_shared<std::function<void()>>();
    *attempt = [&context, file, act, attempt] {
        if (ReadStatusText() != " Converting '" + file + "'...") {
            QTimer::singleShot(1, &context, *attempt);
            return;
        }
        act();
    };
    QTimer::singleShot(0, &context, *attempt);
}

TEST_F(ConversionTest, MenuChoicesDuringARunAreDroppedAndACloseAsksFirst) {
    // Large enough that the pass lasts well beyond one poll interval.
    picture_ = MakePicture("large.bmp", 1200, 900, Gradient);
    LoadThroughMenu(picture_);
    SetText(C::kSizePercentField, "100");
    SetState(C::kOutputFormatBox, 0);
    DiscardEvents();
    int32_t progress_seen = -1;
    std::string status_seen;
    std::string button_seen;
    // The user closes the window and picks Exit during the pass; asked whether to stop, says no.
    QObject context;
    DuringThePass(context, "large.bmp", [&] {
        progress_seen = ReadState(C::kConversionProgress);
        status_seen = ReadStatusText();
        button_seen = ReadText(C::kConvertButton);
        QueueEvent({EventKind::kCloseEvent, 0});
        RaiseNotification(Menu(M::kExitItem));
    });

    HandleEvent(Control(C::kConvertButton));

    EXPECT_GT(progress_seen, 0) << "the platform was polled during the pass";
    EXPECT_EQ(status_seen, " Converting 'large.bmp'...");
    EXPECT_EQ(button_seen, "Cancel");
    EXPECT_EQ(ReadText(C::kConvertButton), "Convert!");
    ASSERT_EQ(questions_.size(), 1u);
    EXPECT_EQ(questions_[0].title, "Glyphcast v1.07  |  Convert to an Ascii!");
    EXPECT_NE(questions_[0].text.find("Stop it and close"), std::string::npos);
    EXPECT_EQ(PollEvent().kind, EventKind::kNone) << "nothing of the run is left to act on";
    EXPECT_TRUE(IsDoneReady(ReadStatusText(), "large.bmp")) << ReadStatusText();
    EXPECT_EQ(std::filesystem::file_size("output.txt"), (1200u + 2u) * 900u);
}

// Whether a temporary file of an output being written is in the folder.
bool OutputBeingWritten(const std::filesystem::path& folder, const std::string& name) {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
        if (entry.path().filename().string().starts_with("." + name + ".tmp-")) return true;
    }
    return false;
}

// Escape, or a click on the button that reads "Cancel" while a run works, stops the run: the
// partial output is removed, the earlier file stays, the status line says so.
TEST_F(ConversionTest, EscapeOrTheCancelButtonStopsARunAndKeepsTheEarlierFile) {
    // Large enough that the pass spans several polls in an unoptimised build too.
    picture_ = MakePicture("large.bmp", 2400, 1800, Gradient);
    LoadThroughMenu(picture_);
    Activate();  // Escape is a key of the active window
    // Escape where the focus is after Convert! was pressed from the keyboard.
    const auto escape = [] {
        ControlWidget(C::kConvertButton)->setFocus();
        QTest::keyClick(ControlWidget(C::kConvertButton), Qt::Key_Escape);
    };
    const auto click = [] { QTest::mouseClick(ControlWidget(C::kConvertButton), Qt::LeftButton); };
    const struct {
        const char* how;
        int32_t format;
        const char* percent;
        const char* output;
        std::function<void()> stop;
    } cases[] = {
        {"Escape", 0, "100", "output.txt", escape},
        {"Cancel", 0, "100", "output.txt", click},
        {"Cancel", 1, "100", "output.html", click},
        {"Escape", 4, "25", "output.png", escape},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(std::string(test.how) + " " + test.output);
        std::ofstream(test.output) << "earlier";
        SetText(C::kSizePercentField, test.percent);
        SetState(C::kOutputFormatBox, test.format);
        DiscardEvents();
        opened_.clear();
        bool partial_seen = false;
        QObject context;
        DuringThePass(context, "large.bmp", [&] {
            partial_seen = OutputBeingWritten(work_, test.output) || test.format == 4;
            test.stop();
        });

        HandleEvent(Control(C::kConvertButton));

        EXPECT_TRUE(partial_seen);
        EXPECT_EQ(ReadStatusText(), " Conversion of 'large.bmp' cancelled. Ready.");
        EXPECT_TRUE(ReadFile(test.output) == "earlier") << "the earlier file was replaced";
        EXPECT_FALSE(OutputBeingWritten(work_, test.output)) << "the partial output stayed";
        EXPECT_TRUE(opened_.empty());
        EXPECT_EQ(ReadText(C::kConvertButton), "Convert!");
        EXPECT_EQ(PollEvent().kind, EventKind::kNone);
        ExpectProgressEmpty();
    }
    // The fixed names were not written by this run: the exit step leaves them.
    ExitSequence();
    EXPECT_TRUE(ReadFile("output.txt") == "earlier");
}

// A close request during a run, answered "yes": the run stops as if cancelled and the window
// closes after it. A picture dropped during the run is opened once it is over.
TEST_F(ConversionTest, CloseAnsweredYesStopsTheRunAndClosesAfterAndADropWaits) {
    // Large enough that the pass spans several polls in an unoptimised build too.
    picture_ = MakePicture("large.bmp", 2400, 1800, Gradient);
    const std::string next = MakePicture("next.bmp", 50, 40, Gradient);
    LoadThroughMenu(picture_);
    SetText(C::kSizePercentField, "100");
    SetState(C::kOutputFormatBox, 0);
    std::ofstream("output.txt") << "earlier";
    DiscardEvents();
    question_answers_ = {true};
    QObject context;
    DuringThePass(context, "large.bmp", [&] {
        QueueEvent({EventKind::kOpenPicture, 0, next});
        MainWindowWidget()->close();
    });

    HandleEvent(Control(C::kConvertButton));

    EXPECT_EQ(questions_.size(), 1u);
    EXPECT_EQ(ReadStatusText(), " Conversion of 'large.bmp' cancelled. Ready.");
    EXPECT_EQ(ReadFile("output.txt"), "earlier");
    const Event opened = PollEvent();
    EXPECT_EQ(opened.kind, EventKind::kOpenPicture);
    EXPECT_EQ(opened.path, next);
    EXPECT_EQ(PollEvent().kind, EventKind::kCloseEvent);
    EXPECT_EQ(HandleEvent({EventKind::kCloseEvent, 0}), LoopStep::kExit);
    EXPECT_EQ(ReadFile("output.txt"), "earlier");
}

// The run decodes and rescales the picture on a helper thread while the window takes events:
// a call posted before Convert! runs before the pass begins, and a close request made then is
// dropped with everything else that arrives during the run.
TEST_F(ConversionTest, WindowTakesEventsWhileTheRunDecodesThePicture) {
    picture_ = MakePicture("large.bmp", 1200, 900, Gradient);
    LoadThroughMenu(picture_);
    SetText(C::kSizePercentField, "100");
    SetState(C::kOutputFormatBox, 0);
    DiscardEvents();
    const std::string before = ReadStatusText();
    std::string status_seen;
    int32_t progress_seen = -1;
    QObject context;
    QTimer::singleShot(0, &context, [&] {
        status_seen = ReadStatusText();
        progress_seen = ReadState(C::kConversionProgress);
        MainWindowWidget()->close();
    });

    HandleEvent(Control(C::kConvertButton));

    EXPECT_EQ(status_seen, before) << "the call ran only once the pass had begun";
    EXPECT_EQ(progress_seen, 0);
    EXPECT_EQ(questions_.size(), 1u) << "the close request was asked about (and refused)";
    EXPECT_EQ(PollEvent().kind, EventKind::kNone) << "the close request outlived the run";
    EXPECT_TRUE(MainWindowWidget()->isVisible());
    EXPECT_TRUE(IsDoneReady(ReadStatusText(), "large.bmp")) << ReadStatusText();
    EXPECT_EQ(std::filesystem::file_size("output.txt"), (1200u + 2u) * 900u);
}

// The user chooses Convert in the menu and asks the window to close (and, asked, keeps it),
// through the widgets as the platform would deliver them.
void ChooseConvertAndClose() {
    MenuItemAction(M::kConvertItem)->trigger();
    MainWindowWidget()->close();
}

// The encode takes events at most at its end; what arrived while it wrote must be lost like
// what arrives during the pass, not start a second run when the first is over.
TEST_F(ConversionTest, EventsWhileThePictureIsEncodedAreDiscardedToo) {
    // A glyph picture of 2700 x 1800 pixels, whose PNG is compressed in many blocks.
    picture_ = MakePicture("encode.bmp", 300, 200, Gradient);
    LoadThroughMenu(picture_);
    SetText(C::kSizePercentField, "100");
    SetState(C::kOutputFormatBox, 4);
    DiscardEvents();
    opened_.clear();

    // The run's clock moves on one poll interval at each reading, so the encoder polls after
    // every step it reports. The first reading made while the encoder has its file open hands
    // the user's actions to the window's thread, which takes them in the poll that follows:
    // the encode itself sets the moment, nothing races it.
    uint32_t now = 1000;
    bool posted_while_encoding = false;
    SetTickSourceForTesting([&] {
        if (!posted_while_encoding && OutputBeingWritten(work_, "output.png")) {
            QMetaObject::invokeMethod(MainWindowWidget(), ChooseConvertAndClose,
                                      Qt::QueuedConnection);
            posted_while_encoding = true;
        }
        return now += WindowRunHost::kPollIntervalMs;
    });

    HandleEvent(Control(C::kConvertButton));
    SetTickSourceForTesting({});

    ASSERT_TRUE(posted_while_encoding) << "the encode ended before the actions were made";
    EXPECT_TRUE(IsDoneReady(ReadStatusText(), "encode.bmp")) << ReadStatusText();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(PollEvent().kind, EventKind::kNone) << "nothing of the run is left to act on";
    }
    EXPECT_EQ(opened_, std::vector<std::string>{"output.png"}) << "one run only";
    EXPECT_EQ(questions_.size(), 1u);
    ASSERT_NE(MainWindowWidget(), nullptr);
    EXPECT_TRUE(MainWindowWidget()->isVisible()) << "the close request was lost too";
}

}  // namespace
}  // namespace glyphcast
