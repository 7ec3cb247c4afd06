#include "app/startup.h"

#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <string_view>
#include <system_error>

#include "app/commands.h"
#include "app/dispatch.h"
#include "app/fixed_outputs.h"
#include "app/remembered_settings.h"
#include "app/shared_values.h"
#include "app/slots.h"
#include "desktop/controls.h"
#include "desktop/events.h"
#include "desktop/window.h"
#include "image/colour.h"
#include "image/transparency.h"
#include "render/image_writers.h"

namespace glyphcast {
namespace {

constexpr int kClientWidth = 500;
constexpr int kClientHeight = 600;
constexpr int kStatusFieldRight = 500;
constexpr int32_t kNoSelection = -1;

// One row of the menu table: a menu title starts a menu, an item belongs to the last menu,
// and a separator is an item without text.
struct MenuRow {
    enum Kind { kMenu, kItem, kSeparator, kRecentPictures } kind;
    MenuItemId id;
    std::string_view text;
    bool greyed;
    bool checked;
};

constexpr MenuRow Menu(std::string_view title) {
    return {MenuRow::kMenu, MenuItemId::kLoadImageItem, title, false, false};
}
constexpr MenuRow Item(MenuItemId id, std::string_view text, bool greyed = false,
                       bool checked = false) {
    return {MenuRow::kItem, id, text, greyed, checked};
}
constexpr MenuRow Separator() {
    return {MenuRow::kSeparator, MenuItemId::kLoadImageItem, {}, false, false};
}

constexpr MenuRow RecentPicturesMenu(std::string_view title) {
    return {MenuRow::kRecentPictures, MenuItemId::kLoadImageItem, title, false, false};
}

constexpr bool kGreyed = true;
constexpr bool kChecked = true;

// The "&" marks each entry's mnemonic: Alt with the letter opens a menu, the letter alone
// chooses an item of the open menu.
constexpr MenuRow kMenuTable[] = {
    Menu("&File"),
    Item(MenuItemId::kLoadImageItem, "&Load Image"),
    RecentPicturesMenu("&Recent pictures"),
    Separator(),
    Item(MenuItemId::kSaveTextItem, "Save Ascii as a &Text", kGreyed),
    Item(MenuItemId::kSaveHtmlItem, "Save Ascii as a &HTML", kGreyed),
    Item(MenuItemId::kSaveImageItem, "Save Ascii as an &Image", kGreyed),
    Separator(),
    Item(MenuItemId::kExitItem, "E&xit"),
    Menu("&Conversion"),
    Item(MenuItemId::kConvertItem, "&Convert to an Ascii!"),
    Menu("Co&nfiguration"),
    Item(MenuItemId::kOpenConvertedItem, "&Open converted file", false, kChecked),
    Item(MenuItemId::kDeleteOnExitItem, "&Delete output file(s) when exit", false, kChecked),
    Item(MenuItemId::kTrayItem, "&Minimize to tray", kGreyed),
    Separator(),
    Item(MenuItemId::kDefaultOptionsItem, "Default O&ptions"),
    Separator(),
    Item(MenuItemId::kSaveConfigItem, "&Save Configuration"),
    Item(MenuItemId::kRestoreConfigItem, "&Restore Configuration"),
    Menu("&Help"),
    Item(MenuItemId::kHelpItem, "&Help"),
    Item(MenuItemId::kAboutItem, "&About"),
};

// Keys that choose an item from anywhere in the window. Ctrl+V, which opens what the
// clipboard holds, is the window's own (desktop/).
struct MenuShortcut {
    MenuItemId id;
    const char* keys;
};
constexpr MenuShortcut kMenuShortcuts[] = {
    {MenuItemId::kLoadImageItem, "Ctrl+O"},
    {MenuItemId::kSaveTextItem, "Ctrl+Shift+S"},
    {MenuItemId::kExitItem, "Ctrl+Q"},
    {MenuItemId::kConvertItem, "Ctrl+Return"},
};

// What assistive technology reads for each control that takes the focus or says something:
// a name (the turn buttons' arrows are no words) and what the control does.
struct AccessibleTexts {
    ControlId id;
    const char* name;
    const char* description;
};
constexpr AccessibleTexts kAccessibleTexts[] = {
    {ControlId::kPreviewView, "Preview",
     "The loaded picture, fitted and turned as it will be converted"},
    {ControlId::kRotateLeftButton, "Turn left", "Turns the picture a quarter turn anti-clockwise"},
    {ControlId::kRotateRightButton, "Turn right", "Turns the picture a quarter turn clockwise"},
    {ControlId::kOutputFormatBox, "Output format",
     "Text, HTML, or a BMP, JPEG or PNG picture of glyphs"},
    {ControlId::kJpegQualityBox, "JPEG quality", "The quality of the JPEG picture, 0 to 10"},
    {ControlId::kSizePercentField, "Ascii size in percent",
     "The size of the output in percent of the picture"},
    {ControlId::kOutputSizeLabel, "Output size",
     "The size in pixels the picture of glyphs will have"},
    {ControlId::kModeBox, "Conversion mode",
     "Monochrome, colourized, or colourized with one fixed character"},
    {ControlId::kFontSizeField, "Font size in pixels",
     "The size of the glyphs in pictures and HTML pages"},
    {ControlId::kRampField, "Characters", "The characters of modes 1 and 2, from dark to light"},
    {ControlId::kSpacingXField, "Character distance x",
     "The horizontal distance between glyphs in pixels"},
    {ControlId::kFixedCharField, "Fixed character", "The one character mode 3 draws"},
    {ControlId::kSpacingYField, "Character distance y",
     "The vertical distance between glyph rows in pixels"},
    {ControlId::kOpenConvertedCheck, "Open converted file",
     "Opens the converted file automatically"},
    {ControlId::kDeleteOnExitCheck, "Delete all output files when exit",
     "Deletes the fixed-name output files at exit"},
    {ControlId::kTrayCheck, "Minimize to tray", "Minimizes the program to the tray"},
    {ControlId::kConversionProgress, "Conversion progress", "How far the running conversion is"},
    {ControlId::kConvertButton, "Convert", "Converts the picture into the chosen format"},
};

// One row of the control table, in creation order (which is the Tab order).
struct ControlRow {
    ControlId id;
    ControlKind kind;
    int x, y, width, height;
    std::string_view text;
    std::initializer_list<std::string_view> items;
    int32_t state = kNoSelection;  // selection of a list, tick of a box (1/0)
    int32_t limit = 0;             // characters the user can type, 0 for none
    bool digits_only = false;
    bool disabled = false;
    std::string_view tooltip = {};
};

constexpr std::string_view kRotateLeftTip = "Rotate the image by 90\u00B0 anti-clockwise";
constexpr std::string_view kRotateRightTip = "Rotate the image by 90\u00B0 clockwise";

using K = ControlKind;
using C = ControlId;

// clang-format off
const ControlRow kControlTable[] = {
    {C::kPreviewView, K::kImageView, 5, 5, 500, 300, "", {}},
    {C::kRotateLeftButton, K::kPushButton, 446, 306, 24, 22, "<-", {}, kNoSelection, 0, false, false, kRotateLeftTip},
    {C::kRotateRightButton, K::kPushButton, 472, 306, 24, 22, "->", {}, kNoSelection, 0, false, false, kRotateRightTip},
    {C::kOptionsFrame, K::kFrame, 4, 323, 492, 197, "Options", {}},
    {C::kOutputFormatLabel, K::kLabel, 13, 346, 100, 20, "Output-Format:", {}},
    {C::kOutputFormatBox, K::kDropDownList, 160, 342, 274, 160, "",
     {"Text", "HTML", "Image (*.BMP)", "Image (*.JPG;*.JPEG)", "Image (*.PNG)"}, 3},
    {C::kJpegQualityBox, K::kDropDownList, 444, 342, 40, 180, "",
     {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}, 7, 0, false, false,
     "The quality of the jpeg-image"},
    {C::kSizePercentLabel, K::kLabel, 13, 376, 100, 20, "Ascii size in %:", {}},
    {C::kSizePercentField, K::kTextField, 160, 372, 224, 20, "30", {}, kNoSelection, 3, true},
    {C::kOutputSizeLabel, K::kRightAlignedLabel, 388, 376, 96, 20, "", {}},
    {C::kModeLabel, K::kLabel, 13, 406, 100, 20, "Conversion-Mode:", {}},
    {C::kModeBox, K::kDropDownList, 160, 402, 190, 80, "",
     {"[1]  Normal (Monochrome)", "[2]  Colourized", "[3]  Colourized with fixed character"}, 0},
    {C::kFontSizeLabel, K::kLabel, 358, 406, 100, 20, "Font-Size (px): ", {}},
    {C::kFontSizeField, K::kTextField, 455, 402, 31, 20, "9", {}, kNoSelection, 2, true},
    {C::kRampLabel, K::kLabel, 13, 437, 300, 20, "Characters (Mode 1/Mode 2):", {}},
    {C::kRampField, K::kTextField, 160, 433, 190, 20, "#RP&$*+~-.", {}, kNoSelection, 0, false, true},
    {C::kSpacingXLabel, K::kLabel, 358, 437, 100, 20, "Char-Distance (x): ", {}},
    {C::kSpacingXField, K::kTextField, 455, 433, 31, 20, "9", {}, kNoSelection, 2, true},
    {C::kFixedCharLabel, K::kLabel, 13, 467, 300, 20, "Fixed Character (Mode 3):", {}},
    {C::kFixedCharField, K::kTextField, 160, 464, 190, 20, "W", {}, kNoSelection, 1, false, true},
    {C::kSpacingYLabel, K::kLabel, 358, 467, 100, 20, "Char-Distance (y): ", {}},
    {C::kSpacingYField, K::kTextField, 455, 464, 31, 20, "9", {}, kNoSelection, 2, true},
    {C::kOpenConvertedCheck, K::kCheckBox, 13, 492, 112, 20, "Open converted file", {}, 1, 0, false, false,
     "Opens the converted file automatically"},
    {C::kDeleteOnExitCheck, K::kCheckBox, 185, 492, 165, 20, "Delete all output files when exit", {}, 1, 0, false,
     false, "Deletes all output files when exit"},
    {C::kTrayCheck, K::kCheckBox, 395, 492, 90, 20, "Minimize to tray", {}, 0, 0, false, true,
     "Minimizes the program to the tray"},
    {C::kConversionProgress, K::kProgressBar, 5, 529, 404, 20, "", {}},
    {C::kConvertButton, K::kPushButton, 416, 528, 80, 22, "Convert!", {}, kNoSelection, 0, false, false,
     "Convert the image to ascii characters!"},
};
// clang-format on

std::string Text(std::string_view text) {
    return std::string(text);
}

void BuildMenus() {
    for (const MenuRow& row : kMenuTable) {
        switch (row.kind) {
            case MenuRow::kMenu:
                AddMenu(Text(row.text));
                break;
            case MenuRow::kSeparator:
                AddMenuSeparator();
                break;
            case MenuRow::kRecentPictures:
                AddRecentPicturesMenu(Text(row.text));
                break;
            case MenuRow::kItem:
                AddMenuItem(row.id, Text(row.text));
                if (row.greyed) DisableMenuItem(row.id);
                if (row.checked) SetCheckMark(row.id);
                break;
        }
    }
}

// Creates one control and applies its row before the next control exists.
void BuildControl(const ControlRow& row) {
    CreateControl(row.id, row.kind, row.x, row.y, row.width, row.height, Text(row.text));
    for (std::string_view item : row.items) AddListItem(row.id, Text(item));
    switch (row.kind) {
        case ControlKind::kDropDownList:
        case ControlKind::kCheckBox:
            if (row.state != kNoSelection) SetState(row.id, row.state);
            break;
        case ControlKind::kTextField:
            if (row.limit > 0) SetCharacterLimit(row.id, row.limit);
            if (row.digits_only) SetDigitsOnly(row.id);
            break;
        case ControlKind::kImageView:
            ShowPictureInView(row.id, SlotRaster(kPreviewCanvas));
            break;
        case ControlKind::kProgressBar:
            SetProgressRange(row.id, 1, 1);
            break;
        case ControlKind::kRightAlignedLabel:
            // Created empty, then given its first reading.
            SetText(row.id, "0px * 0px");
            break;
        case ControlKind::kPushButton:
        case ControlKind::kFrame:
        case ControlKind::kLabel:
            break;
    }
    if (row.disabled) DisableControl(row.id);
    if (!row.tooltip.empty()) SetTooltip(row.id, Text(row.tooltip));
}

}  // namespace

void StartUp() {
    SourcePath.clear();
    SavePath.clear();
    QuarterTurns = 0;
    ForgetFixedOutputs();
    // Transparent parts are shown and written as they look on white paper, not in the colour
    // a file happens to store under them; opaque pictures keep their colours.
    SetLoadBackground(MakeColour(255, 255, 255));
    // The decoders are a fixed table of image/; only the encoders are registered.
    RegisterEncoders();
    OpenMainWindow("Glyphcast " + VersionText + CreditSuffix, kClientWidth, kClientHeight);
    BuildMenus();
    CreateStatusBar(kStatusFieldRight, " Ready.");
    DrawBlankCanvas();
    for (const ControlRow& row : kControlTable) BuildControl(row);
    for (const MenuShortcut& shortcut : kMenuShortcuts) {
        SetMenuItemShortcut(shortcut.id, shortcut.keys);
    }
    for (const AccessibleTexts& texts : kAccessibleTexts) {
        SetAccessibleTexts(texts.id, texts.name, texts.description);
    }
    // The options and the folder the user left last time, and the pictures opened lately.
    RestoreOptions();
    SetRecentPictures(RecentPictures());
    // Building raises nothing the user did; the loop starts from a clean slate.
    DiscardEvents();
}

int RunDesktopProgram(int argc, char** argv) {
    static int qt_argc = 1;
    static char* qt_argv[] = {argc > 0 ? argv[0] : nullptr, nullptr};
    // The only argument is a picture to open (`glyphcast [PICTURE]`, as the desktop entry's
    // %f gives it); Qt gets only the program's name.
    if (argc > 2 || (argc == 2 && std::string_view(argv[1]).starts_with("-") &&
                     std::string_view(argv[1]) != "-")) {
        std::puts(
            "Usage: glyphcast [PICTURE]\nOpens the window, with the picture loaded when "
            "one is named.\nThe command-line converter is glyphcast-cli.");
        return argc == 2 &&
                       (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")
                   ? 0
                   : 2;
    }
    if (!StartDesktop(qt_argc, qt_argv)) {
        std::puts(
            "Glyphcast needs a graphical desktop (no display found); the command-line converter "
            "works without one: glyphcast-cli --help");
        return 1;
    }
    StartUp();
    if (argc == 2) {
        std::error_code error;
        const std::filesystem::path picture = std::filesystem::absolute(argv[1], error);
        QueueEvent({EventKind::kOpenPicture, 0, error ? std::string(argv[1]) : picture.string()});
    }
    const int exit_code = RunEventLoop();
    StopDesktop();
    return exit_code;
}

}  // namespace glyphcast
