/*
 * Drives the event dispatch against a live window and checks what the controls, the recorded
 * message boxes and the files on disk show afterwards. Some tests hand a made-up event straight to
 * HandleEvent; others act on the real widget or menu action and let DeliverAll poll and dispatch
 * what that raised. Setting a text field from the program leaves a notification waiting, so the
 * test that counts events discards the waiting ones first. The check mark and exit tables rebuild
 * the window for each case, while the guard table keeps one window and resets the recordings, the
 * label colour and the status line itself.
 */
#include <QCheckBox>
#include <QComboBox>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/convert_guard.h"
#include "app/dispatch.h"
#include "app/fixed_outputs.h"
#include "app/slots.h"
#include "shell_fixture.h"
#include "temporary_folder.h"

namespace glyphcast {
namespace {

using testing::ShellTest;
using C = ControlId;
using M = MenuItemId;

using testing::Control;
using testing::Menu;

// Hands every waiting event to the dispatch, as the loop would, and answers what came.
std::vector<Event> DeliverAll() {
    std::vector<Event> events;
    // Polling again after each handled event also picks up what the handler itself raised, so the
    // loop ends only when nothing more follows. None of these events may end the program, hence
    // the check for kContinue.
    for (Event event = PollEvent(); event.kind != EventKind::kNone; event = PollEvent()) {
        events.push_back(event);
        EXPECT_EQ(HandleEvent(event), LoopStep::kContinue);
    }
    return events;
}

// ---- Format and mode rules -----------------------------------------------------------------

constexpr std::array<ControlId, 6> kRuledControls = {
    C::kJpegQualityBox, C::kModeBox,        C::kFontSizeField,
    C::kSpacingXField,  C::kFixedCharField, C::kSpacingYField,
};

// kByMode stands for a control that is enabled only while the mode box is at index 2, the third
// mode.
enum Rule { kOff, kOn, kByMode };

// One row of the rule table. The entries of rules belong by position to kRuledControls, so the
// order of the two arrays must change together: index 0 is the JPEG quality, index 4 the fixed
// character.
struct FormatRow {
    int32_t format;  // -1 selects nothing, which the rules treat like BMP
    std::array<Rule, 6> rules;
};

// Runs the six rows with each of the three modes, 18 combinations in one window. For HTML with
// mode 2, for example, the fixed character must be enabled although the font size is the only
// other field that is; with mode 0 it must be disabled again.
TEST_F(ShellTest, FormatAndModeRulesEnableTheOptionControls) {
    const std::vector<FormatRow> rows = {
        {0, {kOff, kOff, kOff, kOff, kOff, kOff}},   // Text
        {1, {kOff, kOn, kOn, kOff, kByMode, kOff}},  // HTML
        {2, {kOff, kOn, kOn, kOn, kByMode, kOn}},    // BMP
        {3, {kOn, kOn, kOn, kOn, kByMode, kOn}},     // JPEG
        {4, {kOff, kOn, kOn, kOn, kByMode, kOn}},    // PNG
        {-1, {kOff, kOn, kOn, kOn, kByMode, kOn}},   // none selected: as BMP
    };
    for (const FormatRow& row : rows) {
        for (int32_t mode = 0; mode < 3; ++mode) {
            SCOPED_TRACE("format " + std::to_string(row.format) + ", mode " + std::to_string(mode));
            // Start from the opposite of what is expected, so every control must be set.
            for (size_t i = 0; i < kRuledControls.size(); ++i) {
                const bool expected = row.rules[i] == kOn || (row.rules[i] == kByMode && mode == 2);
                // A control already in the right state would pass even if the rules skipped it. In
                // the JPEG row each control is disabled here, except the fixed character in modes
                // 0 and 1, which is enabled because it must end up disabled.
                expected ? DisableControl(kRuledControls[i]) : EnableControl(kRuledControls[i]);
            }
            // Setting a drop-down from the program raises no event, so both values are in place
            // before the one event below makes the dispatch apply the rules.
            SetState(C::kModeBox, mode);
            SetState(C::kOutputFormatBox, row.format);
            EXPECT_EQ(HandleEvent(Control(C::kOutputFormatBox)), LoopStep::kContinue);
            for (size_t i = 0; i < kRuledControls.size(); ++i) {
                const bool expected = row.rules[i] == kOn || (row.rules[i] == kByMode && mode == 2);
                EXPECT_EQ(ControlEnabled(kRuledControls[i]), expected)
                    << "ControlId " << static_cast<int>(kRuledControls[i]);
            }
            // The rules change no value and leave the two dead controls alone.
            EXPECT_EQ(ReadState(C::kOutputFormatBox), row.format);
            EXPECT_EQ(ReadState(C::kModeBox), mode);
            EXPECT_EQ(ReadText(C::kFixedCharField), "W");
            EXPECT_FALSE(ControlEnabled(C::kRampField));
            EXPECT_FALSE(ControlEnabled(C::kTrayCheck));
        }
    }
}

// A mode event looks at the mode alone: even under the Text format, where the format event
// disables the fixed character, mode 2 enables it. The last case goes back to mode 1 to show that
// the field is disabled again as well, and the font size must stay disabled throughout, since only
// a format event may change it.
TEST_F(ShellTest, ModeRuleAloneTogglesOnlyTheFixedCharacter) {
    const struct {
        int32_t mode;
        bool fixed_char;
    } cases[] = {{0, false}, {1, false}, {2, true}, {1, false}};
    SetState(C::kOutputFormatBox, 0);
    HandleEvent(Control(C::kOutputFormatBox));  // Text: everything else disabled
    for (const auto& test : cases) {
        SetState(C::kModeBox, test.mode);
        HandleEvent(Control(C::kModeBox));
        EXPECT_EQ(ControlEnabled(C::kFixedCharField), test.fixed_char) << "mode " << test.mode;
        EXPECT_FALSE(ControlEnabled(C::kFontSizeField));
    }
}

TEST_F(ShellTest, ChoosingTextInTheListThroughTheKeyboardAppliesTheRules) {
    // Focus needs an active window, and the key press below is meant to reach the box as it would
    // from a user.
    Activate();
    auto* box = qobject_cast<QComboBox*>(ControlWidget(C::kOutputFormatBox));
    box->setFocus();
    // Home selects the first entry, Text, which has index 0. The box starts on another entry, so
    // the selection really changes.
    QTest::keyClick(box, Qt::Key_Home);
    // The widget only raises a notification; the controls stay as they are until the dispatch has
    // handled it.
    DeliverAll();
    EXPECT_EQ(ReadState(C::kOutputFormatBox), 0);
    for (ControlId id : kRuledControls) EXPECT_FALSE(ControlEnabled(id));
}

// ---- Default Options ------------------------------------------------------------------------

TEST_F(ShellTest, DefaultOptionsRestoresValuesAndEnablesAsTheFormatAsksButLeavesMarks) {
    // Moves the options away from their defaults first, so that a value the command forgets to
    // restore shows up. Text comes first because its rules disable all the option controls, which
    // the restored JPEG format must undo.
    SetState(C::kOutputFormatBox, 0);
    HandleEvent(Control(C::kOutputFormatBox));
    SetState(C::kJpegQualityBox, 2);
    SetText(C::kSizePercentField, "75");
    SetState(C::kModeBox, 2);
    // Text has just disabled this field. Enabling it by hand means that the later check for a
    // disabled field can pass only if Default Options applies the rule for mode 0.
    EnableControl(C::kFixedCharField);
    SetText(C::kFixedCharField, "@");
    SetText(C::kFontSizeField, "14");
    SetText(C::kSpacingXField, "3");
    SetText(C::kSpacingYField, "4");
    // Both pairs start ticked, so choosing each item once clears the mark and the box together.
    // The box must come back with the defaults, the mark must not.
    HandleEvent(Menu(M::kOpenConvertedItem));
    HandleEvent(Menu(M::kDeleteOnExitItem));
    ASSERT_EQ(ReadState(C::kOpenConvertedCheck), 0);
    // The setters above left a notification waiting. Without this the final check could not tell
    // it from what Default Options raises.
    DiscardEvents();

    EXPECT_EQ(HandleEvent(Menu(M::kDefaultOptionsItem)), LoopStep::kContinue);

    // These are list positions, not values: index 3 is JPEG in the format list, and the quality
    // and mode boxes are read by index too.
    EXPECT_EQ(ReadState(C::kOutputFormatBox), 3);
    EXPECT_EQ(ReadState(C::kJpegQualityBox), 7);
    EXPECT_EQ(ReadText(C::kSizePercentField), "30");
    EXPECT_EQ(ReadState(C::kModeBox), 0);
    EXPECT_EQ(ReadText(C::kFontSizeField), "9");
    EXPECT_EQ(ReadText(C::kSpacingXField), "9");
    EXPECT_EQ(ReadText(C::kFixedCharField), "W");
    EXPECT_EQ(ReadText(C::kSpacingYField), "9");
    EXPECT_EQ(ReadState(C::kOpenConvertedCheck), 1);
    EXPECT_EQ(ReadState(C::kDeleteOnExitCheck), 1);
    EXPECT_FALSE(ControlEnabled(C::kFixedCharField));
    // The rules of the JPEG format it restores: what Text disabled is enabled again.
    for (ControlId id : {C::kJpegQualityBox, C::kModeBox, C::kFontSizeField, C::kSpacingXField,
                         C::kSpacingYField}) {
        EXPECT_TRUE(ControlEnabled(id)) << "ControlId " << static_cast<int>(id);
    }
    // The boxes are ticked again but the marks stay cleared, so the two sides now disagree; the
    // sequences of the next test show how a later toggle brings them together.
    EXPECT_EQ(ReadCheckMark(M::kOpenConvertedItem), 0);
    EXPECT_EQ(ReadCheckMark(M::kDeleteOnExitItem), 0);

    // Exactly one event follows: that of the last field set.
    EXPECT_EQ(DeliverAll(), std::vector<Event>{Control(C::kSpacingYField)});
}

// ---- Check marks and check boxes -------------------------------------------------------------

enum Step { kOpenItem, kDeleteItem, kClickOpenBox, kClickDeleteBox, kDefaults };

// A sequence of user actions on a fresh window and the state it must leave, where 1 is ticked and
// 0 is not. Mark and box have separate expectations because they can differ.
struct PairCase {
    std::vector<Step> steps;
    int open_mark, open_box, delete_mark, delete_box;
};

// Acts on the real widget or action instead of making up an event, so the path from the click to
// the handler is covered too. A box has already toggled when its event arrives, whereas a menu
// mark is left for the handler to change.
void Perform(Step step) {
    switch (step) {
        case kOpenItem:
            MenuItemAction(M::kOpenConvertedItem)->trigger();
            break;
        case kDeleteItem:
            MenuItemAction(M::kDeleteOnExitItem)->trigger();
            break;
        case kClickOpenBox:
            QTest::mouseClick(ControlWidget(C::kOpenConvertedCheck), Qt::LeftButton);
            break;
        case kClickDeleteBox:
            QTest::mouseClick(ControlWidget(C::kDeleteOnExitCheck), Qt::LeftButton);
            break;
        case kDefaults:
            MenuItemAction(M::kDefaultOptionsItem)->trigger();
            break;
    }
    // Each step must be handled before the next one: a second notification would replace the first
    // in the pending slot, and its toggle would be lost.
    DeliverAll();
}

// The side that was acted on decides, and the other copies it. After kOpenItem and kDefaults the
// mark is 0 and the box 1. Choosing the item then turns the mark to 1 and the box stays 1, while
// clicking the box turns it to 0 and the mark stays 0.
TEST_F(ShellTest, CheckMarksAndCheckBoxesFollowEachOther) {
    const std::vector<PairCase> cases = {
        {{}, 1, 1, 1, 1},
        {{kOpenItem}, 0, 0, 1, 1},
        {{kClickOpenBox}, 0, 0, 1, 1},
        {{kClickOpenBox, kOpenItem}, 1, 1, 1, 1},
        {{kOpenItem, kClickOpenBox}, 1, 1, 1, 1},
        {{kDeleteItem, kDeleteItem}, 1, 1, 1, 1},
        {{kClickDeleteBox}, 1, 1, 0, 0},
        {{kClickDeleteBox, kClickOpenBox}, 0, 0, 0, 0},
        // Default Options ticks the boxes but leaves the marks: the pair is out of step...
        {{kOpenItem, kDefaults}, 0, 1, 1, 1},
        // ...until the next toggle from either side.
        {{kOpenItem, kDefaults, kOpenItem}, 1, 1, 1, 1},
        {{kOpenItem, kDefaults, kClickOpenBox}, 0, 0, 1, 1},
        {{kDeleteItem, kDefaults, kDeleteItem}, 1, 1, 1, 1},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("sequence " + std::to_string(i));
        // Tears down the window of the previous sequence, or the one the framework set up before
        // the test body, and builds a new one. The calls stay balanced, because the framework's
        // own TearDown takes the last window.
        TearDown();
        SetUp();
        for (Step step : cases[i].steps) Perform(step);
        EXPECT_EQ(ReadCheckMark(M::kOpenConvertedItem), cases[i].open_mark);
        EXPECT_EQ(ReadState(C::kOpenConvertedCheck), cases[i].open_box);
        EXPECT_EQ(ReadCheckMark(M::kDeleteOnExitItem), cases[i].delete_mark);
        EXPECT_EQ(ReadState(C::kDeleteOnExitCheck), cases[i].delete_box);
        // No sequence touches the tray pair, so both sides must stay cleared, also after Default
        // Options.
        EXPECT_EQ(ReadCheckMark(M::kTrayItem), 0);
        EXPECT_EQ(ReadState(C::kTrayCheck), 0);
    }
}

// ---- Guards and message boxes ----------------------------------------------------------------

const char kMustLoad[] = "You have to load an image and convert it before you can save the ascii!";

// One command, the state it meets and what the user must see. The flags loaded and red set the two
// conditions that the guards look at: whether a source path is set and whether the size label is
// red.
struct GuardCase {
    std::string name;
    Event event;
    bool loaded;
    bool red;
    std::string message_title;  // empty: no message
    std::string message_text;
    bool status_too;  // a refusal shows its text in the status line as well
};

TEST_F(ShellTest, CommandsWithoutAnImageOrAboveTheLimitSayWhyOrDoNothing) {
    const std::string convert_title = "Glyphcast v1.07  |  Convert to an Ascii!";
    const std::string nothing = kNothingToConvertMessage;
    // The source named here cannot be measured, so the red label's verdict is given in
    // general words.
    const std::string too_large =
        "The picture of glyphs would be larger than 8192 pixels per side; choose a smaller size.";
    // The refusals differ in where they appear. A save without an image shows a message box only,
    // while a refused Convert, or an image too large to save, repeats its text in the status line.
    // Rotating, size changes and controls without a handler must do nothing visible.
    const std::vector<GuardCase> cases = {
        {"save text, nothing loaded", Menu(M::kSaveTextItem), false, false,
         "Glyphcast v1.07  |  Save Ascii as a Text", kMustLoad, false},
        {"save HTML, nothing loaded", Menu(M::kSaveHtmlItem), false, false,
         "Glyphcast v1.07  |  Save Ascii as a HTML", kMustLoad, false},
        {"save image, nothing loaded", Menu(M::kSaveImageItem), false, false,
         "Glyphcast v1.07  |  Save Ascii as an Image", kMustLoad, false},
        {"save image, size too big", Menu(M::kSaveImageItem), true, true,
         "Glyphcast v1.07  |  Save Ascii as an Image", too_large, true},
        {"convert item, nothing loaded", Menu(M::kConvertItem), false, false, convert_title,
         nothing, true},
        {"convert button, nothing loaded", Control(C::kConvertButton), false, false, convert_title,
         nothing, true},
        {"convert button, size too big", Control(C::kConvertButton), true, true, convert_title,
         too_large, true},
        {"convert item, size too big", Menu(M::kConvertItem), true, true, convert_title, too_large,
         true},
        {"rotate left, nothing loaded", Control(C::kRotateLeftButton), false, false, "", "", false},
        {"rotate right, nothing loaded", Control(C::kRotateRightButton), false, false, "", "",
         false},
        {"size field, nothing loaded", Control(C::kSizePercentField), false, false, "", "", false},
        {"spacing field, nothing loaded", Control(C::kSpacingYField), false, false, "", "", false},
        {"greyed tray item", Menu(M::kTrayItem), false, false, "", "", false},
        {"unassigned control 6", Control(static_cast<ControlId>(6)), false, false, "", "", false},
        {"control without handler", Control(C::kJpegQualityBox), false, false, "", "", false},
    };
    // The fixed output names are relative paths, so a file written by mistake would land in the
    // working directory, and an empty folder makes it show. The folder is declared first and
    // therefore destroyed last, after the object that changed the directory.
    const testing::TemporaryFolder temporary("glyphcast-guard");
    const std::filesystem::path& folder = temporary.path();
    const testing::WorkingDirectory inside(folder);
    for (const GuardCase& test : cases) {
        SCOPED_TRACE(test.name);
        // The recordings grow over the whole test, so they are emptied for each case; otherwise
        // the check for exactly one message would fail from the second refusal on.
        messages_.clear();
        requesters_.clear();
        SourcePath = test.loaded ? "/no/such/folder/picture.png" : "";
        // The label's colour is itself the state that the size guard reads, so a case turns the
        // limit on by painting the label red. Black has to be set as well, because the window is
        // shared and an earlier case may have left it red.
        SetTextColour(C::kOutputSizeLabel, test.red ? MakeColour(255, 0, 0) : MakeColour(0, 0, 0));
        // Gives the status line a known text, so that a command which should leave it alone can be
        // told from one that wrote to it.
        StatusText(" Ready.");
        EXPECT_EQ(HandleEvent(test.event), LoopStep::kContinue);
        if (test.message_title.empty()) {
            EXPECT_TRUE(messages_.empty());
        } else {
            // The ASSERT leaves the test when no message came, which keeps the two lines below
            // from reading an empty list.
            ASSERT_EQ(messages_.size(), 1u);
            EXPECT_EQ(messages_[0].title, test.message_title);
            EXPECT_EQ(messages_[0].text, test.message_text);
        }
        EXPECT_TRUE(requesters_.empty());
        EXPECT_TRUE(opened_.empty());
        // The status line puts one space before its text, so a refusal appears there as the
        // message with a leading space.
        EXPECT_EQ(ReadStatusText(), test.status_too ? " " + test.message_text : " Ready.");
        // Still the initial text: no command in the table may measure a picture, not even with a
        // path set.
        EXPECT_EQ(ReadText(C::kOutputSizeLabel), "0px * 0px");
        EXPECT_TRUE(std::filesystem::is_empty(folder)) << "no output may be written";
    }
}

// The guard compares the whole colour, not just its red part: red 254 or a blue part of 1 already
// lets the output through. Code that marks a size as too large must therefore set exactly 255, 0,
// 0.
TEST_F(ShellTest, OnlyPureRedBlocksTheOutputSize) {
    const struct {
        Colour colour;
        bool allowed;
    } cases[] = {{MakeColour(255, 0, 0), false},
                 {MakeColour(0, 0, 0), true},
                 {MakeColour(254, 0, 0), true},
                 {MakeColour(255, 0, 1), true}};
    for (const auto& test : cases) {
        SetTextColour(C::kOutputSizeLabel, test.colour);
        // Reads the colour back first, so a failure of the next check points to the comparison and
        // not to a colour changed on its way through the label.
        EXPECT_EQ(ReadTextColour(C::kOutputSizeLabel), test.colour);
        EXPECT_EQ(OutputSizeAllowed(), test.allowed) << std::hex << test.colour;
    }
}

TEST_F(ShellTest, HelpBoxShowsItsTwentyTwoLinesExactly) {
    const std::string expected =
        "This program allows you to convert an image to ascii characters.\n"
        "There are also several options to create your personal ascii:\n"
        "\n"
        " Output-Format:\n"
        "   Text: saves the ascii as a text in 'output.txt'\n"
        "   HTML: saves the ascii as a website in 'output.html'\n"
        "   Image: saves the ascii as an image in 'output.bmp' or 'output.jpg' or 'output.png'\n"
        "   Quality: if output-extension is *.jpg you can choose the quality in the combobox\n"
        "\n"
        " Ascii Size in %:\n"
        "   size of the output file in % (percent) -> size in pixel (width x height)\n"
        "   -> the size limit for images are 8192 x 8192 pixel\n"
        "\n"
        " Conversion-Mode:\n"
        "   Mode 1: converts your image To an monochrome ascii (black-white)\n"
        "   Mode 2: converts your image To an colourized ascii With all characters of mode 1\n"
        "   Mode 3: converts your image To an colourized ascii With one character\n"
        "                  -> Fixed Character (Mode 3)\n"
        "\n"
        "Then just press the 'Convert!'-button. If you checked the option 'Open converted file'\n"
        "the converted file will open automatically.\n"
        "Hope you enjoy! xD";
    EXPECT_EQ(HandleEvent(Menu(M::kHelpItem)), LoopStep::kContinue);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].title, "Glyphcast v1.07  |  Help");
    EXPECT_EQ(messages_[0].text, expected);
    // Checks the expected text itself, not the box: 21 line breaks and a last line without one
    // make the 22 lines.
    EXPECT_EQ(std::count(expected.begin(), expected.end(), '\n'), 21);
}

TEST_F(ShellTest, AboutBoxShowsFiveLines) {
    EXPECT_EQ(HandleEvent(Menu(M::kAboutItem)), LoopStep::kContinue);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].title, "Glyphcast v1.07  |  About");
    const std::string& text = messages_[0].text;
    // Four line breaks make five lines only if the last line has none of its own, which the final
    // check of this test ensures.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4);
    EXPECT_NE(text.find("\n\n"), std::string::npos) << "the fourth line is empty";
    EXPECT_NE(text.back(), '\n');
}

// ---- Exit sequence ---------------------------------------------------------------------------

struct ExitCase {
    std::string name;
    Event event;
    bool box_ticked;
    bool clear_mark;  // the menu mark out of step with the box
    // What must happen to the files in written. The user's own files and the one under a chosen
    // name must survive in every case.
    bool deleted;
};

// The exit item and the close box must lead to the same sequence. The check box decides about
// deleting, not the menu mark, as the last row shows with a ticked box and a cleared mark.
TEST_F(ShellTest, ExitDeletesTheOutputsItWroteOnlyWhenTheBoxIsTicked) {
    // Written by this run (as a finished Convert notes them), and the user's own files under
    // the other fixed names; output.png was written and is gone again before the exit.
    const char* const written[] = {"output.txt", "output.bmp"};
    const char* const users_own[] = {"output.html", "output.jpg"};
    const std::vector<ExitCase> cases = {
        {"exit item, ticked", Menu(M::kExitItem), true, false, true},
        {"close box, ticked", Event{EventKind::kCloseEvent, 0}, true, false, true},
        {"exit item, unticked", Menu(M::kExitItem), false, false, false},
        {"close box, unticked", Event{EventKind::kCloseEvent, 0}, false, false, false},
        {"ticked box, cleared mark", Menu(M::kExitItem), true, true, true},
    };
    for (const ExitCase& test : cases) {
        SCOPED_TRACE(test.name);
        TearDown();
        SetUp();
        const testing::TemporaryFolder folder("glyphcast-exit");
        const testing::WorkingDirectory inside(folder.path());
        for (const char* name : written) {
            // The stream is a temporary that closes at the end of the statement, so the file is on
            // disk and no longer open when the exit tries to delete it.
            std::ofstream(name) << "x";
            // Only names noted here count as written by this run. The files in users_own exist
            // under fixed names too but are never noted, which is what must save them.
            RememberFixedOutput(name);
        }
        std::ofstream("output.png") << "x";
        // A noted file that no longer exists must not disturb the exit: no message may appear, and
        // the other noted files must still be deleted.
        RememberFixedOutput("output.png");
        std::filesystem::remove("output.png");
        for (const char* name : users_own) std::ofstream(name) << "the user's";
        std::ofstream("chosen.txt") << "saved under a chosen name";
        // Fills two slots so that finding them empty afterwards proves that the exit released
        // them, whether or not files are deleted.
        ASSERT_TRUE(CreateSlot(kPreviewCanvas, 4, 4));
        ASSERT_TRUE(CreateSlot(kRenderImage, 4, 4));
        // Setting the box from the program raises no event, so the mark does not follow. In the
        // unticked cases it therefore still stands while the box is cleared, and the files must be
        // kept.
        SetState(C::kDeleteOnExitCheck, test.box_ticked ? 1 : 0);
        if (test.clear_mark) ClearCheckMark(M::kDeleteOnExitItem);

        // Tells the caller to leave its loop. The clean-up has to be finished when this value
        // returns, since the checks follow without any further event.
        EXPECT_EQ(HandleEvent(test.event), LoopStep::kExit);

        for (const char* name : written) {
            EXPECT_EQ(std::filesystem::exists(name), !test.deleted) << name;
        }
        for (const char* name : users_own) EXPECT_TRUE(std::filesystem::exists(name)) << name;
        EXPECT_FALSE(std::filesystem::exists("output.png"));
        EXPECT_TRUE(std::filesystem::exists("chosen.txt"));
        EXPECT_FALSE(SlotPresent(kPreviewCanvas));
        EXPECT_FALSE(SlotPresent(kRenderImage));
        EXPECT_TRUE(messages_.empty());
    }
}

}  // namespace
}  // namespace glyphcast

namespace glyphcast {
namespace {

// A font size larger than a character distance draws glyphs over each other in a picture; the
// status line says so while it is the case, for picture formats only.
TEST_F(ShellTest, StatusLineWarnsWhileTheFontIsLargerThanACharacterDistance) {
    // The font must be strictly larger to cause a warning: 12 over a distance of 12 is fine, so
    // the row with 12, 12 and 7 names the y distance only. The field column varies to show that a
    // change of the font, of either distance or of the format triggers the check.
    const struct {
        int32_t format;
        const char* font;
        const char* pitch_x;
        const char* pitch_y;
        ControlId field;
        const char* status;  // nullptr: no warning, the line left as it was
    } cases[] = {
        {3, "9", "9", "9", C::kFontSizeField, nullptr},
        {3, "12", "9", "12", C::kFontSizeField,
         " Glyphs will overlap: the font size 12 is larger than the character distance (x) 9."},
        {4, "12", "12", "7", C::kSpacingYField,
         " Glyphs will overlap: the font size 12 is larger than the character distance (y) 7."},
        {2, "20", "1", "30", C::kSpacingXField,
         " Glyphs will overlap: the font size 20 is larger than the character distance (x) 1."},
        {0, "20", "1", "1", C::kFontSizeField, nullptr},  // text has no glyphs to overlap
        {1, "20", "1", "1", C::kOutputFormatBox, nullptr},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(std::string(test.font) + " over " + test.pitch_x + " x " + test.pitch_y);
        SetState(C::kOutputFormatBox, test.format);
        SetText(C::kFontSizeField, test.font);
        SetText(C::kSpacingXField, test.pitch_x);
        SetText(C::kSpacingYField, test.pitch_y);
        // Stands for a message of some other origin. When nothing overlaps it must survive, so the
        // handler may clear the line only if its own warning is there.
        StatusText(" Earlier line.");
        // The setters above left a notification that is not delivered; this event is passed to the
        // dispatch directly. It names just one control, so the handler has to read the other sizes
        // from the window.
        HandleEvent({EventKind::kControlEvent, static_cast<int32_t>(test.field)});
        EXPECT_EQ(ReadStatusText(), test.status ? test.status : " Earlier line.");
    }
    // Once the sizes fit again the warning goes.
    SetState(C::kOutputFormatBox, 3);
    SetText(C::kFontSizeField, "12");
    SetText(C::kSpacingXField, "9");
    HandleEvent({EventKind::kControlEvent, static_cast<int32_t>(C::kSpacingXField)});
    ASSERT_NE(ReadStatusText().find("overlap"), std::string::npos);
    SetText(C::kSpacingXField, "12");
    // The last table row left this distance at 1, so raising only the x distance to 12 would still
    // leave an overlap with the font size 12.
    SetText(C::kSpacingYField, "12");
    HandleEvent({EventKind::kControlEvent, static_cast<int32_t>(C::kSpacingYField)});
    // With both distances at 12 the warning is replaced by the idle text, not by whatever stood
    // there before it.
    EXPECT_EQ(ReadStatusText(), " Ready.");
}

}  // namespace
}  // namespace glyphcast
