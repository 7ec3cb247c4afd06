// The Fixed Character field after sequences of format and mode changes made through the
// widgets, in every order a user can make them: the field must end in the state the rules
// give for the final format and mode, and take typing exactly when it is enabled.

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QWheelEvent>

#include <ostream>
#include <string>
#include <vector>

#include "app/dispatch.h"
#include "shell_fixture.h"

namespace glyphcast {
namespace {

using testing::ShellTest;
using C = ControlId;

// Hands every waiting event to the dispatch, as the loop would.
void DeliverAll() {
    for (int i = 0; i < 100; ++i) {
        const Event event = PollEvent();
        if (event.kind == EventKind::kNone) return;
        HandleEvent(event);
    }
    ADD_FAILURE() << "the events never ran dry";
}

QComboBox* List(ControlId id) {
    return qobject_cast<QComboBox*>(ControlWidget(id));
}

// Turns the wheel over a list by one notch per step, down the list for positive steps.
void Wheel(QComboBox* list, int steps) {
    const QPointF inside(list->width() / 2.0, list->height() / 2.0);
    for (int i = 0; i < (steps < 0 ? -steps : steps); ++i) {
        QWheelEvent wheel(inside, list->mapToGlobal(inside), QPoint(),
                          QPoint(0, steps < 0 ? 120 : -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(list, &wheel);
    }
}

// Selects an item by the keyboard from the top of the list, as a user with the focus there.
void Keys(QComboBox* list, int index) {
    QTest::keyClick(list, Qt::Key_Home);
    for (int i = 0; i < index; ++i) QTest::keyClick(list, Qt::Key_Down);
}

enum class How {
    kFormatByKeys,        // the format list takes the focus, then the keyboard picks
    kFormatByWheel,       // the wheel over the format list, wherever the focus is
    kModeByKeys,          // the mode list takes the focus, then the keyboard picks
    kModeByList,          // the mode list opens, an item is clicked, the list closes
    kFocusMode,           // the mode list takes the focus, nothing else
    kOpenModeList,        // the mode list opens and stays open for the next step
    kFormatKeysElsewhere  // keys reach the format list while another control keeps the focus
};

struct Step {
    How how;
    int index = 0;
};

void Make(const Step& step) {
    QComboBox* format = List(C::kOutputFormatBox);
    QComboBox* mode = List(C::kModeBox);
    switch (step.how) {
        case How::kFormatByKeys:
            format->setFocus(Qt::MouseFocusReason);
            Keys(format, step.index);
            break;
        case How::kFormatByWheel:
            Wheel(format, step.index - format->currentIndex());
            break;
        case How::kModeByKeys:
            mode->setFocus(Qt::MouseFocusReason);
            Keys(mode, step.index);
            break;
        case How::kModeByList:
            if (!mode->isEnabled()) break;  // a greyed list does not open
            mode->showPopup();
            mode->setCurrentIndex(step.index);
            mode->hidePopup();
            break;
        case How::kFocusMode:
            mode->setFocus(Qt::MouseFocusReason);
            break;
        case How::kOpenModeList:
            if (mode->isEnabled()) mode->showPopup();
            break;
        case How::kFormatKeysElsewhere:
            Keys(format, step.index);
            break;
    }
}

struct Sequence {
    const char* name;
    std::vector<Step> steps;
};

const Sequence kSequences[] = {
    {"ModeThreeThenTextByKeys", {{How::kModeByKeys, 2}, {How::kFormatByKeys, 0}}},
    {"ModeThreeThenTextByWheel", {{How::kModeByKeys, 2}, {How::kFormatByWheel, 0}}},
    {"ModeThreeFromTheListThenText", {{How::kModeByList, 2}, {How::kFormatByWheel, 0}}},
    {"TextWhileTheModeListHasTheFocus",
     {{How::kModeByKeys, 2}, {How::kFocusMode}, {How::kFormatKeysElsewhere, 0}}},
    {"TextWhileTheModeListIsOpen",
     {{How::kModeByList, 2}, {How::kOpenModeList}, {How::kFormatKeysElsewhere, 0}}},
    {"TextThenHtmlAgain",
     {{How::kModeByKeys, 2}, {How::kFormatByWheel, 0}, {How::kFormatByWheel, 1}}},
    {"TextThenModeCannotChange",
     {{How::kModeByKeys, 2},
      {How::kFormatByKeys, 0},
      {How::kModeByKeys, 0},
      {How::kModeByList, 1}}},
    {"TextThenPngKeepsModeThree",
     {{How::kModeByList, 2},
      {How::kFocusMode},
      {How::kFormatKeysElsewhere, 0},
      {How::kFormatByKeys, 4}}},
    {"ModeThreeThenOne", {{How::kModeByList, 2}, {How::kModeByKeys, 0}}},
    {"HtmlThenModeThreeThenBmp",
     {{How::kFormatByKeys, 1}, {How::kModeByList, 2}, {How::kFormatByWheel, 2}}},
    {"ModeTwoThenText", {{How::kModeByKeys, 1}, {How::kFocusMode}, {How::kFormatByKeys, 0}}},
};

void PrintTo(const Sequence& sequence, std::ostream* out) {
    *out << sequence.name;
}

class FieldSequenceTest : public ShellTest, public ::testing::WithParamInterface<Sequence> {};

TEST_P(FieldSequenceTest, FixedCharacterEndsAsTheRulesSay) {
    Activate();
    for (const Step& step : GetParam().steps) {
        Make(step);
        DeliverAll();
    }

    const int32_t format = ReadState(C::kOutputFormatBox);
    const int32_t mode = ReadState(C::kModeBox);
    const bool expected = format != 0 && mode == 2;
    SCOPED_TRACE("format " + std::to_string(format) + ", mode " + std::to_string(mode));
    EXPECT_EQ(ControlEnabled(C::kFixedCharField), expected);

    // The user clicks into the field and replaces its character.
    auto* field = qobject_cast<QLineEdit*>(ControlWidget(C::kFixedCharField));
    QTest::mouseClick(field, Qt::LeftButton);
    QTest::keyClick(field, Qt::Key_End);
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, "Q");
    DeliverAll();
    EXPECT_EQ(ReadText(C::kFixedCharField), expected ? "Q" : "W");
}

INSTANTIATE_TEST_SUITE_P(Sequences, FieldSequenceTest, ::testing::ValuesIn(kSequences),
                         [](const ::testing::TestParamInfo<Sequence>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
}  // namespace glyphcast
