#pragma once

// The widgets behind the control model, for the rest of desktop (a requester needs
// its parent window) and for the tests that drive real widgets. Nothing outside
// desktop and tests/desktop includes this header.

#include <QAction>
#include <QMainWindow>
#include <QWidget>

#include "desktop/controls.h"
#include "desktop/window.h"

namespace glyphcast {

// The main window, or nullptr when none is open.
QMainWindow* MainWindowWidget();
// The widget of a control, or nullptr when it was not created.
QWidget* ControlWidget(ControlId id);
// The kind a control was created with; only valid when ControlWidget(id) is not nullptr.
ControlKind ControlKindOf(ControlId id);
// The action of a menu item, or nullptr.
QAction* MenuItemAction(MenuItemId id);
// The text of the status bar's field.
QWidget* StatusField();

}  // namespace glyphcast
