#include "desktop/message_dialog.h"

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

namespace glyphcast {

std::unique_ptr<QDialog> MakeMessageDialog(QWidget* parent, const QString& title,
                                           const QString& text) {
    auto dialog = std::make_unique<QDialog>(parent);
    dialog->setWindowTitle(title);
    dialog->setWindowModality(Qt::ApplicationModal);

    auto* label = new QLabel(text, dialog.get());
    label->setObjectName(QStringLiteral("message"));
    label->setTextFormat(Qt::PlainText);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, dialog.get());
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog.get(), &QDialog::accept);

    auto* layout = new QVBoxLayout(dialog.get());
    layout->addWidget(label);
    layout->addWidget(buttons);
    // The dialog takes the size its contents ask for and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Qt's own message box wraps every line longer than about 500 pixels, which cut the Help
    // text mid-sentence; here only a line wider than the screen wraps.
    const QScreen* screen = parent != nullptr ? parent->screen() : QGuiApplication::primaryScreen();
    if (screen != nullptr) {
        const QMargins margins = layout->contentsMargins();
        const int room =
            screen->availableGeometry().width() - margins.left() - margins.right() - 32;
        if (label->sizeHint().width() > room) {
            label->setWordWrap(true);
            label->setFixedWidth(room);
        }
    }
    return dialog;
}

}  // namespace glyphcast
