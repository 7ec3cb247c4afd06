#pragma once

// The dialog behind the message box, apart from showing it, so its layout can be checked.

#include <QDialog>
#include <QString>
#include <QWidget>

#include <memory>

namespace glyphcast {

// A dialog with the text in one plain label and a single OK button, no icon. The dialog is as
// wide as the text's longest line, so no line wraps, unless that is wider than the screen,
// where the lines wrap at its width instead.
std::unique_ptr<QDialog> MakeMessageDialog(QWidget* parent, const QString& title,
                                           const QString& text);

}  // namespace glyphcast
