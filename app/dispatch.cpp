#include "app/dispatch.h"

#include <array>
#include <string>
#include <utility>

#include "app/commands.h"
#include "app/convert_guard.h"
#include "app/fixed_outputs.h"
#include "app/load_image.h"
#include "app/remembered_settings.h"
#include "app/shared_values.h"
#include "app/slots.h"
#include "base/text_rules.h"
#include "desktop/services.h"
#include "desktop/window.h"
#include "image/colour.h"
#include "render/glyph_picture_size.h"

namespace glyphcast {

const char kMustLoadMessage[] =
    "You have to load an image and convert it before you can save the ascii!";
const char kSaveTextTitle[] = "  |  Save Ascii as a Text";
const char kSaveHtmlTitle[] = "  |  Save Ascii as a HTML";
const char kSaveImageTitle[] = "  |  Save Ascii as an Image";
const char kHelpTitle[] = "  |  Help";
const char kAboutTitle[] = "  |  About";
const char kConvertTitle[] = "  |  Convert to an Ascii!";

namespace {

constexpr Colour kLimitRed = MakeColour(255, 0, 0);

// Which option controls each output format enables. The fixed character follows the mode
// rule wherever the format uses it at all.
struct FormatRule {
    bool jpeg_quality;
    bool mode;
    bool font_size;
    bool spacing_x;
    bool fixed_char_by_mode;  // false: always disabled
    bool spacing_y;
};

constexpr std::array<FormatRule, 5> kFormatRules = {{
    {false, false, false, false, false, false},  // 0 Text
    {false, true, true, false, true, false},     // 1 HTML
    {false, true, true, true, true, true},       // 2 BMP, and any index not listed
    {true, true, true, true, true, true},        // 3 JPEG
    {false, true, true, true, true, true},       // 4 PNG
}};
constexpr int32_t kFallbackFormat = 2;

// A menu item with a check mark and the check box it keeps in step with.
struct CheckPair {
    MenuItemId item;
    ControlId box;
};
constexpr std::array<CheckPair, 3> kCheckPairs = {{
    {MenuItemId::kOpenConvertedItem, ControlId::kOpenConvertedCheck},
    {MenuItemId::kDeleteOnExitItem, ControlId::kDeleteOnExitCheck},
    {MenuItemId::kTrayItem, ControlId::kTrayCheck},
}};

void SetEnabled(ControlId id, bool enabled) {
    if (enabled) {
        EnableControl(id);
    } else {
        DisableControl(id);
    }
}

// Items 6 to 8 go by the menu's check mark, not by the box: the mark flips and the box
// follows it.
void ToggleFromMenu(MenuItemId item) {
    for (const CheckPair& pair : kCheckPairs) {
        if (pair.item != item) continue;
        if (ReadCheckMark(item) != 0) {
            ClearCheckMark(item);
            SetState(pair.box, 0);
        } else {
            SetCheckMark(item);
            SetState(pair.box, 1);
        }
    }
}

// A click on a box has already toggled it; the mark follows the box.
void FollowBox(ControlId box) {
    for (const CheckPair& pair : kCheckPairs) {
        if (pair.box != box) continue;
        if (ReadState(box) != 0) {
            SetCheckMark(pair.item);
        } else {
            ClearCheckMark(pair.item);
        }
    }
}

void RefreshSizeIfLoaded() {
    if (!ImageLoaded()) return;
    RefreshOutputSize(SourcePath, NumericValue(ReadText(ControlId::kSizePercentField)) - 1);
}

// A turn that swaps the sides swaps the size of what a run writes, so the label follows it.
void RotateIfLoaded(PreviewMode mode) {
    if (!ImageLoaded()) return;
    RefreshPreview(mode);
    RefreshSizeIfLoaded();
}

// The status line's warning when glyphs would overlap.
constexpr char kOverlapWarning[] = " Glyphs will overlap: the font size ";

// A picture of glyphs draws each glyph in a cell of the character distances; a font larger
// than a distance draws into the next cell. Says so in the status line, and takes the
// warning back once the sizes fit again.
void WarnIfGlyphsOverlap() {
    const int32_t font = NumericValue(ReadText(ControlId::kFontSizeField));
    const int32_t pitch_x = NumericValue(ReadText(ControlId::kSpacingXField));
    const int32_t pitch_y = NumericValue(ReadText(ControlId::kSpacingYField));
    const bool picture = IsPictureFormat(ReadState(ControlId::kOutputFormatBox));
    if (picture && font > 0 && (font > pitch_x || font > pitch_y)) {
        const bool across = font > pitch_x;
        StatusText(kOverlapWarning + DecimalText(font) + " is larger than the character distance " +
                   (across ? "(x) " + DecimalText(pitch_x) : "(y) " + DecimalText(pitch_y)) + ".");
    } else if (ReadStatusText().starts_with(kOverlapWarning)) {
        StatusText(" Ready.");
    }
}

// A refusal the user must not miss: the status line and a message box say the same.
void Refuse(const char* title_suffix, const std::string& reason) {
    StatusText(" " + reason);
    MessageBox(CommandTitle(title_suffix), reason);
}

// Whether SourcePath may be converted at the percentage in SizePercentField into a picture
// of glyphs (picture_output) or a text or HTML page; when not, says why and answers false.
// The picture of glyphs is held to the limit the size label shows in red; every output to
// the most pixels the rescaled picture may hold.
bool SizeAllowsRun(const char* title_suffix, bool picture_output) {
    PictureSize picture;
    const bool measured = ProbePictureFile(SourcePath, picture).ok();
    if (TurnSwapsSides()) std::swap(picture.width, picture.height);
    const int32_t percentage = NumericValue(ReadText(ControlId::kSizePercentField));
    if (picture_output && !OutputSizeAllowed()) {
        std::string reason;
        if (measured) {
            reason = GlyphPictureRefusal(picture.width, picture.height, percentage,
                                         NumericValue(ReadText(ControlId::kSpacingXField)),
                                         NumericValue(ReadText(ControlId::kSpacingYField)));
        }
        // The label was red for settings that have changed since, or for a file that has
        // gone: the label's verdict stands, in general words.
        if (reason.empty()) {
            reason = "The picture of glyphs would be larger than " +
                     std::to_string(kOutputSizeLimit) + " pixels per side; choose a smaller size.";
        }
        Refuse(title_suffix, reason);
        return false;
    }
    if (measured) {
        const std::string reason = WorkingPictureRefusal(picture.width, picture.height, percentage);
        if (!reason.empty()) {
            Refuse(title_suffix, reason);
            return false;
        }
    }
    return true;
}

// The three Save items: without a picture the must-load message; Save as an Image with a
// size the guard refuses says that the size is the reason.
void SaveIfAllowed(const char* title_suffix, bool picture_output, void (*command)()) {
    if (!ImageLoaded()) {
        MessageBox(CommandTitle(title_suffix), kMustLoadMessage);
        return;
    }
    if (SizeAllowsRun(title_suffix, picture_output)) command();
}

}  // namespace

bool ImageLoaded() {
    return !SourcePath.empty();
}

bool OutputSizeAllowed() {
    return ReadTextColour(ControlId::kOutputSizeLabel) != kLimitRed;
}

void ApplyModeRule() {
    SetEnabled(ControlId::kFixedCharField, ReadState(ControlId::kModeBox) == 2);
}

void ApplyFormatRules() {
    int32_t format = ReadState(ControlId::kOutputFormatBox);
    if (format < 0 || format >= static_cast<int32_t>(kFormatRules.size())) {
        format = kFallbackFormat;
    }
    const FormatRule& rule = kFormatRules[static_cast<size_t>(format)];
    SetEnabled(ControlId::kJpegQualityBox, rule.jpeg_quality);
    SetEnabled(ControlId::kModeBox, rule.mode);
    SetEnabled(ControlId::kFontSizeField, rule.font_size);
    SetEnabled(ControlId::kSpacingXField, rule.spacing_x);
    if (rule.fixed_char_by_mode) {
        ApplyModeRule();
    } else {
        DisableControl(ControlId::kFixedCharField);
    }
    SetEnabled(ControlId::kSpacingYField, rule.spacing_y);
}

// Puts values back and enables the option controls as the restored format and mode ask;
// leaves the menu check marks alone. Each field text it sets raises that field's event and
// only the last survives, so exactly one event of SpacingYField follows, which refreshes the
// output size with the new values.
void DefaultOptionsCommand() {
    SetState(ControlId::kOutputFormatBox, 3);
    SetState(ControlId::kJpegQualityBox, 7);
    SetText(ControlId::kSizePercentField, "30");
    SetState(ControlId::kModeBox, 0);
    SetText(ControlId::kFontSizeField, "9");
    SetText(ControlId::kSpacingXField, "9");
    SetText(ControlId::kFixedCharField, "W");
    DisableControl(ControlId::kFixedCharField);
    SetText(ControlId::kSpacingYField, "9");
    SetState(ControlId::kOpenConvertedCheck, 1);
    SetState(ControlId::kDeleteOnExitCheck, 1);
    ApplyFormatRules();
}

void ConvertCommand() {
    if (!ImageLoaded()) {
        Refuse(kConvertTitle, kNothingToConvertMessage);
        return;
    }
    const int32_t format = ReadState(ControlId::kOutputFormatBox);
    if (!SizeAllowsRun(kConvertTitle, IsPictureFormat(format))) return;
    switch (format) {
        case 0:
            ConvertToText();
            break;
        case 1:
            ConvertToHtml();
            break;
        case 2:
        case 3:
        case 4:
            ConvertToImage();
            break;
        default:
            break;
    }
}

std::string HelpText() {
    static constexpr std::array<const char*, 22> kLines = {
        "This program allows you to convert an image to ascii characters.",
        "There are also several options to create your personal ascii:",
        "",
        " Output-Format:",
        "   Text: saves the ascii as a text in 'output.txt'",
        "   HTML: saves the ascii as a website in 'output.html'",
        "   Image: saves the ascii as an image in 'output.bmp' or 'output.jpg' or 'output.png'",
        "   Quality: if output-extension is *.jpg you can choose the quality in the combobox",
        "",
        " Ascii Size in %:",
        "   size of the output file in % (percent) -> size in pixel (width x height)",
        "   -> the size limit for images are 8192 x 8192 pixel",
        "",
        " Conversion-Mode:",
        "   Mode 1: converts your image To an monochrome ascii (black-white)",
        "   Mode 2: converts your image To an colourized ascii With all characters of mode 1",
        "   Mode 3: converts your image To an colourized ascii With one character",
        "                  -> Fixed Character (Mode 3)",
        "",
        "Then just press the 'Convert!'-button. If you checked the option 'Open converted file'",
        "the converted file will open automatically.",
        "Hope you enjoy! xD",
    };
    std::string text;
    for (size_t i = 0; i < kLines.size(); ++i) {
        if (i > 0) text.push_back('\n');
        text.append(kLines[i]);
    }
    return text;
}

std::string AboutText() {
    return "Glyphcast " + VersionText + ", written by the Glyphcast developers, 2026\n" +
           "Free software: use it, copy it and share it.\n" +
           "Have fun turning your pictures into ASCII art!\n" + "\n" +
           "https://glyphcast.example.org/";
}

void ExitSequence() {
    // The options as the user leaves them are the ones the next start shows.
    SaveOptions();
    if (SlotPresent(kPreviewCanvas)) FreeSlot(kPreviewCanvas);
    if (SlotPresent(kRenderImage)) FreeSlot(kRenderImage);
    // Only the outputs this run wrote, and only while they are still the files it wrote: a
    // file of the same name that was there before, or was put there since, stays.
    if (ReadState(ControlId::kDeleteOnExitCheck) == 1) DeleteRememberedFixedOutputs();
    for (int slot = 0; slot < kSlotCount; ++slot) FreeSlot(slot);
}

LoopStep DispatchMenu(MenuItemId id) {
    switch (id) {
        case MenuItemId::kLoadImageItem:
            LoadImageCommand();
            break;
        case MenuItemId::kSaveTextItem:
            SaveIfAllowed(kSaveTextTitle, false, SaveAsciiAsText);
            break;
        case MenuItemId::kSaveHtmlItem:
            SaveIfAllowed(kSaveHtmlTitle, false, SaveAsciiAsHtml);
            break;
        case MenuItemId::kSaveImageItem:
            SaveIfAllowed(kSaveImageTitle, true, SaveAsciiAsImage);
            break;
        case MenuItemId::kExitItem:
            ExitSequence();
            return LoopStep::kExit;
        case MenuItemId::kConvertItem:
            ConvertCommand();
            break;
        case MenuItemId::kOpenConvertedItem:
        case MenuItemId::kDeleteOnExitItem:
        case MenuItemId::kTrayItem:
            ToggleFromMenu(id);
            break;
        case MenuItemId::kDefaultOptionsItem:
            DefaultOptionsCommand();
            break;
        case MenuItemId::kSaveConfigItem:
            SaveOptions();
            StatusText(" Configuration saved. Ready.");
            break;
        case MenuItemId::kRestoreConfigItem:
            RestoreOptions();
            RefreshSizeIfLoaded();
            StatusText(" Configuration restored. Ready.");
            break;
        case MenuItemId::kHelpItem:
            MessageBox(CommandTitle(kHelpTitle), HelpText());
            break;
        case MenuItemId::kAboutItem:
            MessageBox(CommandTitle(kAboutTitle), AboutText());
            break;
    }
    return LoopStep::kContinue;
}

void DispatchControl(ControlId id) {
    switch (id) {
        case ControlId::kRotateLeftButton:
            RotateIfLoaded(PreviewMode::kAntiClockwise);
            break;
        case ControlId::kRotateRightButton:
            RotateIfLoaded(PreviewMode::kClockwise);
            break;
        case ControlId::kOutputFormatBox:
            ApplyFormatRules();
            WarnIfGlyphsOverlap();
            break;
        case ControlId::kModeBox:
            ApplyModeRule();
            break;
        case ControlId::kSizePercentField:
        case ControlId::kFontSizeField:
        case ControlId::kSpacingXField:
        case ControlId::kSpacingYField:
            // Every size trigger works from the percentage, whichever field raised it.
            RefreshSizeIfLoaded();
            if (id != ControlId::kSizePercentField) WarnIfGlyphsOverlap();
            break;
        case ControlId::kOpenConvertedCheck:
        case ControlId::kDeleteOnExitCheck:
        case ControlId::kTrayCheck:
            FollowBox(id);
            break;
        case ControlId::kConvertButton:
            ConvertCommand();
            break;
        case ControlId::kPreviewView:
        case ControlId::kOptionsFrame:
        case ControlId::kOutputFormatLabel:
        case ControlId::kJpegQualityBox:
        case ControlId::kSizePercentLabel:
        case ControlId::kOutputSizeLabel:
        case ControlId::kModeLabel:
        case ControlId::kFontSizeLabel:
        case ControlId::kRampLabel:
        case ControlId::kRampField:
        case ControlId::kSpacingXLabel:
        case ControlId::kFixedCharLabel:
        case ControlId::kFixedCharField:
        case ControlId::kSpacingYLabel:
        case ControlId::kConversionProgress:
            break;  // no handler: these events are ignored
    }
}

LoopStep HandleEvent(const Event& event) {
    switch (event.kind) {
        case EventKind::kCloseEvent:
            ExitSequence();
            return LoopStep::kExit;
        case EventKind::kMenuEvent:
            return DispatchMenu(static_cast<MenuItemId>(event.id));
        case EventKind::kControlEvent:
            DispatchControl(static_cast<ControlId>(event.id));
            return LoopStep::kContinue;
        case EventKind::kOpenPicture:
            OpenPictureCommand(event.path);
            return LoopStep::kContinue;
        case EventKind::kNone:
        case EventKind::kWindowNotice:
        case EventKind::kCancelRun:  // no run to stop
            return LoopStep::kContinue;
    }
    return LoopStep::kContinue;
}

int RunEventLoop() {
    while (HandleEvent(WaitEvent()) == LoopStep::kContinue) {
    }
    CloseMainWindow();
    DiscardEvents();
    return 0;
}

}  // namespace glyphcast
