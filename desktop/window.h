#pragma once

// Building the main window: start-up describes the window, its menus, its status bar and its
// controls through these calls (app/ keeps the tables), and the desktop layer turns them
// into widgets. Plain C++ types only.

#include <cstdint>
#include <string>
#include <vector>

#include "desktop/controls.h"

namespace glyphcast {

// Starts the desktop platform (once per process; later calls do nothing). Returns false
// when no display can be reached.
// argc and argv must stay valid until StopDesktop.
bool StartDesktop(int& argc, char** argv);
// Closes the main window and ends the platform; call it before main() returns.
void StopDesktop();

// Opens the main window with that title and a client area of the given size (the menu bar
// added afterwards lives inside it), centred on the screen, with a minimize box but neither
// a maximize box nor a sizing border, and shows it at once. Any window open before is
// closed with all its controls.
void OpenMainWindow(const std::string& title, int client_width, int client_height);

// Destroys the main window with its menus and controls; the control model is empty after.
void CloseMainWindow();

// Menus are appended to the menu bar in call order; items go to the last menu added.
void AddMenu(const std::string& title);
void AddMenuItem(MenuItemId id, const std::string& text);
void AddMenuSeparator();
// A key that chooses the item from anywhere in the window, in portable text ("Ctrl+O").
void SetMenuItemShortcut(MenuItemId id, const std::string& keys);

// A submenu of the last menu added listing recent pictures; choosing one queues an
// EventKind::kOpenPicture event with its path. SetRecentPictures replaces the entries (the
// submenu is greyed while there are none); entries whose file has gone are hidden.
void AddRecentPicturesMenu(const std::string& title);
void SetRecentPictures(const std::vector<std::string>& paths);

// The one-field status bar at the bottom of the client area.
void CreateStatusBar(int field_right_edge, const std::string& text);

enum class ControlKind : int32_t {
    kImageView,
    kPushButton,
    kFrame,
    kLabel,
    kRightAlignedLabel,
    kDropDownList,
    kTextField,
    kCheckBox,
    kProgressBar,
};

// Creates a control at x, y (client coordinates below the menu bar) with that size and
// text. Controls take the keyboard focus in creation order. For a drop-down list, height is
// that of the opened list; the closed box has the platform's standard height.
void CreateControl(ControlId id, ControlKind kind, int x, int y, int width, int height,
                   const std::string& text);

// Appends an item to a drop-down list.
void AddListItem(ControlId id, const std::string& item);
// Text field input rules: the most characters the user can type (0: no limit) and digits
// only. A text set by the program is never cut.
void SetCharacterLimit(ControlId id, int32_t limit);
void SetDigitsOnly(ControlId id);
void SetTooltip(ControlId id, const std::string& tip);
// What assistive technology reads for a control: its name and a description of what it does.
void SetAccessibleTexts(ControlId id, const std::string& name, const std::string& description);
// Progress bar range.
void SetProgressRange(ControlId id, int32_t minimum, int32_t maximum);

}  // namespace glyphcast
