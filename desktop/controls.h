#pragma once

// The control model of the main window: every control and menu item is addressed by its
// identifier, and everything the rest of the program may do with them is one of the plain
// C++ operations below. No Qt type appears here, so app/ never touches a widget.

#include <cstdint>
#include <string>

#include "image/colour.h"
#include "image/raster.h"

namespace glyphcast {

// Identifiers of the controls, in creation order (which is also the Tab order). The numbers
// are fixed: 6 and 10 are not assigned.
enum class ControlId : int32_t {
    kPreviewView = 0,
    kRotateLeftButton = 1,
    kRotateRightButton = 2,
    kOptionsFrame = 3,
    kOutputFormatLabel = 4,
    kOutputFormatBox = 5,
    kJpegQualityBox = 7,
    kSizePercentLabel = 8,
    kSizePercentField = 9,
    kOutputSizeLabel = 11,
    kModeLabel = 12,
    kModeBox = 13,
    kFontSizeLabel = 14,
    kFontSizeField = 15,
    kRampLabel = 16,
    kRampField = 17,
    kSpacingXLabel = 18,
    kSpacingXField = 19,
    kFixedCharLabel = 20,
    kFixedCharField = 21,
    kSpacingYLabel = 22,
    kSpacingYField = 23,
    kOpenConvertedCheck = 24,
    kDeleteOnExitCheck = 25,
    kTrayCheck = 26,
    kConversionProgress = 27,
    kConvertButton = 28,
};

// Identifiers of the menu items across all four menus.
enum class MenuItemId : int32_t {
    kLoadImageItem = 0,
    kSaveTextItem = 1,
    kSaveHtmlItem = 2,
    kSaveImageItem = 3,
    kExitItem = 4,
    kConvertItem = 5,
    kOpenConvertedItem = 6,
    kDeleteOnExitItem = 7,
    kTrayItem = 8,
    kDefaultOptionsItem = 9,
    kSaveConfigItem = 10,
    kRestoreConfigItem = 11,
    kHelpItem = 12,
    kAboutItem = 13,
};

// What ReadTextColour gives for a label whose colour was never set: its top byte is set, so
// it equals no Colour.
constexpr Colour kNoTextColour = 0xFF000000u;

// Text fields: the current text, UTF-8. Labels, buttons, frames and check boxes give their
// caption. Unknown or not yet created controls give the empty text.
std::string ReadText(ControlId id);

// Replaces the text. For a text field this counts as a change and raises the field's
// ControlEvent just as typing would; the field's character limit does not cut a text set
// here. For a label it raises nothing.
void SetText(ControlId id, const std::string& text);

// Drop-down list: selected index from 0, -1 when none. Check box: 1 ticked, 0 not.
// Progress bar: its position. Anything else: 0.
int32_t ReadState(ControlId id);

// Drop-down list: selects that index (out of range selects none). Check box: ticks for any
// value other than 0. Progress bar: sets the position. Raises nothing.
void SetState(ControlId id, int32_t state);

// Progress bar: sets the maximum and keeps the minimum.
void SetProgressMaximum(ControlId id, int32_t maximum);
int32_t ReadProgressMinimum(ControlId id);
int32_t ReadProgressMaximum(ControlId id);

// A disabled control is greyed, takes no user input and is skipped by Tab.
void EnableControl(ControlId id);
void DisableControl(ControlId id);
bool ControlEnabled(ControlId id);

// Label text colour (0x00BBGGRR); ReadTextColour gives the colour last set, or kNoTextColour.
void SetTextColour(ControlId id, Colour colour);
Colour ReadTextColour(ControlId id);

// Image view: shows the picture (a copy taken now) and takes its size; an empty raster clears
// it. Handing the same picture again repaints the view with its current pixels.
void ShowPictureInView(ControlId view, const Raster& picture);
// The same for a picture in device pixels, ratio of them to a pixel: the view takes the size
// of the picture in pixels and shows every device pixel.
void ShowPictureInView(ControlId view, const Raster& picture, double device_pixel_ratio);

// Menu items: check mark (ReadCheckMark gives 1 or 0) and greyed state.
void SetCheckMark(MenuItemId id);
void ClearCheckMark(MenuItemId id);
int32_t ReadCheckMark(MenuItemId id);
void EnableMenuItem(MenuItemId id);
void DisableMenuItem(MenuItemId id);
bool MenuItemEnabled(MenuItemId id);

// The main window's title.
void SetWindowTitle(const std::string& title);
std::string ReadWindowTitle();

// Replaces the whole text of the status bar's only field.
void StatusText(const std::string& text);
std::string ReadStatusText();

}  // namespace glyphcast
