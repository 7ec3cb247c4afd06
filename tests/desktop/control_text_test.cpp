// Every text the window shows fits whole in its control: labels, check boxes, buttons, the
// frame's title and every item of the drop-down lists, and the output size label at any
// value it can show.

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>

#include <string>

#include "shell_fixture.h"

namespace glyphcast {
namespace {

using testing::ShellTest;
using C = ControlId;

// The width the control's style leaves for its text, and the widest text it must show.
struct Room {
    int available = 0;
    int needed = 0;
    std::string text;
};

int Advance(const QWidget* widget, const QString& text) {
    return widget->fontMetrics().horizontalAdvance(text);
}

Room RoomOf(QWidget* widget) {
    Room room;
    if (auto* box = qobject_cast<QCheckBox*>(widget)) {
        QStyleOptionButton option;
        option.initFrom(box);
        option.text = box->text();
        room.available =
            box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box).width();
        room.needed = Advance(box, box->text());
        room.text = box->text().toStdString();
    } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        room.available =
            button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width();
        room.needed = Advance(button, button->text());
        room.text = button->text().toStdString();
    } else if (auto* list = qobject_cast<QComboBox*>(widget)) {
        QStyleOptionComboBox option;
        option.initFrom(list);
        room.available =
            list->style()
                ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, list)
                .width();
        for (int i = 0; i < list->count(); ++i) {
            const int needed = Advance(list, list->itemText(i));
            if (needed > room.needed) {
                room.needed = needed;
                room.text = list->itemText(i).toStdString();
            }
        }
    } else if (auto* frame = qobject_cast<QGroupBox*>(widget)) {
        room.available = frame->width();
        room.needed = Advance(frame, frame->title()) + 16;
        room.text = frame->title().toStdString();
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        room.available = label->contentsRect().width();
        room.needed = Advance(label, label->text());
        room.text = label->text().toStdString();
    }
    return room;
}

void ExpectFits(QWidget* widget, int id) {
    const Room room = RoomOf(widget);
    EXPECT_LE(room.needed, room.available) << "ControlId " << id << ": '" << room.text << "' in "
                                           << widget->fontInfo().family().toStdString() << " "
                                           << widget->fontInfo().pixelSize() << "px";
}

TEST_F(ShellTest, EveryControlTextFitsWhole) {
    int checked = 0;
    for (int id = 0; id <= static_cast<int>(C::kConvertButton); ++id) {
        QWidget* widget = ControlWidget(static_cast<ControlId>(id));
        if (widget == nullptr) continue;
        ExpectFits(widget, id);
        ++checked;
    }
    EXPECT_EQ(checked, 27);
}

// The label keeps its place and size; a reading too long for the window's font is shown
// whole in a narrower or smaller one, and a short one goes back to the window's font.
TEST_F(ShellTest, OutputSizeLabelShowsLargeSizesWhole) {
    QWidget* label = ControlWidget(C::kOutputSizeLabel);
    const QRect place = label->geometry();
    const QFont windowFont = label->font();
    const char* const kReadings[] = {
        "0px * 0px",         "8192px * 8192px",       "26730px * 17820px",
        "32762px * 32765px", "3243933px * 3243933px", "0px * 0px"};
    for (const char* reading : kReadings) {
        SCOPED_TRACE(reading);
        SetText(C::kOutputSizeLabel, reading);
        EXPECT_EQ(ReadText(C::kOutputSizeLabel), reading);
        ExpectFits(label, static_cast<int>(C::kOutputSizeLabel));
        EXPECT_EQ(label->geometry(), place);
    }
    EXPECT_EQ(label->font(), windowFont);
}

}  // namespace
}  // namespace glyphcast
