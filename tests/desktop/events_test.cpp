/*
 * Checks how user actions and program calls turn into events, and in which order PollEvent and
 * WaitEvent hand them out. Notifications from controls and menus share one pending slot in which a
 * newer one replaces the older, while close requests and window notices go into a queue that is
 * served first. The tests raise events directly or through the real widgets and then compare what
 * comes out, without any dispatch in between. Because events outlive a test case, each check of
 * what was raised depends on discarding the earlier ones. The last tests cover which characters
 * the text fields accept.
 */
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell_fixture.h"

namespace glyphcast {
namespace {

using testing::ShellTest;
using C = ControlId;

using testing::Control;
using testing::Menu;
Event Notice(WindowNotice notice) {
    return {EventKind::kWindowNotice, static_cast<int32_t>(notice)};
}
const Event kClose{EventKind::kCloseEvent, 0};
// A default event has the kind kNone, which is what PollEvent answers when nothing waits.
const Event kNothing{};

// Takes events without handling them, so the program does not react and the result is just what
// the action raised.
std::vector<Event> Drain() {
    std::vector<Event> events;
    for (Event event = PollEvent(); event.kind != EventKind::kNone; event = PollEvent()) {
        events.push_back(event);
    }
    return events;
}

// ---- Delivery: queue and pending slot -------------------------------------------------------

struct DeliveryCase {
    std::string name;
    std::function<void()> raise;
    std::vector<Event> delivered;
};

// The queue drops an entry only if it equals the one at its tail. Close, close, moved, close thus
// delivers three events: the second close is dropped, but the last one follows a move and is kept.
TEST(EventDeliveryTest, QueueAndPendingSlotDeliverInTheirOrder) {
    const std::vector<DeliveryCase> cases = {
        {"the last notification wins",
         [] {
             RaiseNotification(Control(C::kSizePercentField));
             RaiseNotification(Menu(MenuItemId::kHelpItem));
             RaiseNotification(Control(C::kSpacingYField));
         },
         {Control(C::kSpacingYField)}},
        {"queued entries come first in order, equal tails are not added again",
         [] {
             QueueEvent(kClose);
             QueueEvent(kClose);
             QueueEvent(Notice(WindowNotice::kMoved));
             QueueEvent(kClose);
         },
         {kClose, Notice(WindowNotice::kMoved), kClose}},
        {"taking a queued entry empties the pending slot",
         [] {
             // Raised first and still lost: the queued close is served before the pending slot,
             // and taking it clears the slot. A notification is therefore no reliable record that
             // something happened.
             RaiseNotification(Control(C::kConvertButton));
             QueueEvent(kClose);
         },
         {kClose}},
        {"a notification raised after the queue was emptied is delivered",
         [] { QueueEvent(Notice(WindowNotice::kActivated)); },
         {Notice(WindowNotice::kActivated)}},
    };
    // These tests do without the window fixture, so the desktop must be set up here before events
    // can be polled.
    testing::EnsureDesktop();
    for (const DeliveryCase& test : cases) {
        SCOPED_TRACE(test.name);
        DiscardEvents();
        test.raise();
        EXPECT_EQ(Drain(), test.delivered);
    }
}

TEST(EventDeliveryTest, WaitEventReturnsAPendingNotificationWithoutWaiting) {
    testing::EnsureDesktop();
    DiscardEvents();
    // Should WaitEvent wait for the platform here, only this timer would wake it.
    QTimer wake;
    wake.setSingleShot(true);
    // The wake-up comes after 3000 ms while the limit below is 1000 ms. A call that really waits
    // thus fails clearly instead of hanging, and a slow machine still has room to pass.
    wake.start(3000);
    QElapsedTimer clock;
    clock.start();
    RaiseNotification(Control(C::kSpacingYField));
    EXPECT_EQ(WaitEvent(), Control(C::kSpacingYField));
    EXPECT_LT(clock.elapsed(), 1000);
    // WaitEvent must take the event out of the slot, not just look at it.
    EXPECT_EQ(PollEvent(), kNothing);
}

TEST(EventDeliveryTest, TakingEventsDeletesWhatQtDeletesLater) {
    testing::EnsureDesktop();
    DiscardEvents();
    // deleteLater only posts a request, so the object lives until that is processed. QPointer
    // becomes null when the object dies, which lets the test ask about it without touching freed
    // memory.
    QPointer<QObject> doomed = new QObject();
    doomed->deleteLater();
    EXPECT_EQ(PollEvent(), kNothing);
    EXPECT_TRUE(doomed.isNull()) << "objects left for later deletion must not pile up";
}

TEST_F(ShellTest, AHandlerSettingSeveralFieldsDeliversOnlyTheLast) {
    // Each SetText raises a notification, but all three share the one slot, so only the x distance
    // is reported. A handler that sets several fields cannot count on an event for each of them.
    SetText(C::kSizePercentField, "50");
    SetText(C::kFontSizeField, "12");
    SetText(C::kSpacingXField, "7");
    EXPECT_EQ(Drain(), std::vector<Event>{Control(C::kSpacingXField)});
}

TEST_F(ShellTest, CloseBoxIsQueuedAndLeavesTheWindowOpen) {
    // Asks for the close as the title bar would. The window must refuse it and queue an event
    // instead, so that the program can run its exit sequence before the window goes.
    MainWindowWidget()->close();
    EXPECT_TRUE(MainWindowWidget()->isVisible());
    EXPECT_EQ(PollEvent(), kClose);
}

// ---- Which actions raise an event -----------------------------------------------------------

struct TriggerCase {
    std::string name;
    std::function<void()> prepare;  // runs before the events are discarded
    std::function<void()> act;
    // The event that must be delivered first after act; when empty, nothing at all may be waiting.
    std::optional<Event> raised;  // nothing when empty
};

// Finds a control as its concrete Qt type. The cast gives null for another widget type, which is
// recorded as a failure here.
template <typename Widget>
Widget* W(ControlId id) {
    auto* widget = qobject_cast<Widget*>(ControlWidget(id));
    EXPECT_NE(widget, nullptr);
    return widget;
}

TEST_F(ShellTest, EachKindOfControlRaisesOnItsTriggersOnly) {
    const auto none = [] {};
    // Focus changes can notify twice, once for the control left and once for the one entered, and
    // the later one wins. Leaving the mode box for the font field therefore reports the font
    // field, while leaving a text field for a button reports the text field, because a button
    // raises nothing on focus.
    const std::vector<TriggerCase> cases = {
        {"button click", none,
         [] { QTest::mouseClick(W<QPushButton>(C::kConvertButton), Qt::LeftButton); },
         Control(C::kConvertButton)},
        {"button Space", [] { W<QPushButton>(C::kRotateLeftButton)->setFocus(); },
         [] { QTest::keyClick(W<QPushButton>(C::kRotateLeftButton), Qt::Key_Space); },
         Control(C::kRotateLeftButton)},
        {"check box click", none,
         [] { QTest::mouseClick(W<QCheckBox>(C::kOpenConvertedCheck), Qt::LeftButton); },
         Control(C::kOpenConvertedCheck)},
        {"check box set by the program", none, [] { SetState(C::kDeleteOnExitCheck, 0); },
         std::nullopt},
        {"disabled check box click", none,
         [] { QTest::mouseClick(W<QCheckBox>(C::kTrayCheck), Qt::LeftButton); }, std::nullopt},
        {"drop-down set by the program", none, [] { SetState(C::kOutputFormatBox, 1); },
         std::nullopt},
        {"drop-down gains the focus", none, [] { W<QComboBox>(C::kModeBox)->setFocus(); },
         Control(C::kModeBox)},
        {"drop-down loses the focus", [] { W<QComboBox>(C::kModeBox)->setFocus(); },
         [] { W<QLineEdit>(C::kFontSizeField)->setFocus(); }, Control(C::kFontSizeField)},
        {"drop-down selection by arrow key", [] { W<QComboBox>(C::kOutputFormatBox)->setFocus(); },
         [] { QTest::keyClick(W<QComboBox>(C::kOutputFormatBox), Qt::Key_Down); },
         Control(C::kOutputFormatBox)},
        {"drop-down list opens", none, [] { W<QComboBox>(C::kOutputFormatBox)->showPopup(); },
         Control(C::kOutputFormatBox)},
        {"drop-down list closes", [] { W<QComboBox>(C::kOutputFormatBox)->showPopup(); },
         [] { W<QComboBox>(C::kOutputFormatBox)->hidePopup(); }, Control(C::kOutputFormatBox)},
        {"field gains the focus", none, [] { W<QLineEdit>(C::kSpacingXField)->setFocus(); },
         Control(C::kSpacingXField)},
        {"field loses the focus", [] { W<QLineEdit>(C::kSpacingXField)->setFocus(); },
         [] { W<QPushButton>(C::kConvertButton)->setFocus(); }, Control(C::kSpacingXField)},
        {"typing into a field", [] { W<QLineEdit>(C::kSizePercentField)->setFocus(); },
         [] { QTest::keyClick(W<QLineEdit>(C::kSizePercentField), Qt::Key_Backspace); },
         Control(C::kSizePercentField)},
        {"typing beyond the limit", [] { W<QLineEdit>(C::kFontSizeField)->setFocus(); },
         [] {
             QTest::keyClick(W<QLineEdit>(C::kFontSizeField), Qt::Key_End);
             // The field holds 9 and takes two characters, so the 1 fits and the 2 is refused: it
             // is full at 91.
             QTest::keyClicks(W<QLineEdit>(C::kFontSizeField), "12");
             // Drops the events of filling the field, so that only the refused key below can
             // account for the one expected.
             DiscardEvents();
             QTest::keyClicks(W<QLineEdit>(C::kFontSizeField), "3");
         },
         Control(C::kFontSizeField)},
        {"field text set by the program", none, [] { SetText(C::kSpacingYField, "12"); },
         Control(C::kSpacingYField)},
        {"field text set to what it already is", none, [] { SetText(C::kSpacingYField, "9"); },
         Control(C::kSpacingYField)},
        {"label text set by the program", none, [] { SetText(C::kOutputSizeLabel, "1px * 1px"); },
         std::nullopt},
        {"image view clicked", none,
         [] { QTest::mouseClick(ControlWidget(C::kPreviewView), Qt::RightButton); },
         Control(C::kPreviewView)},
        {"menu item chosen", none,
         [] { MenuItemAction(MenuItemId::kDefaultOptionsItem)->trigger(); },
         Menu(MenuItemId::kDefaultOptionsItem)},
        {"greyed menu item chosen", none, [] { MenuItemAction(MenuItemId::kTrayItem)->trigger(); },
         std::nullopt},
    };
    // Without an active window setFocus would not bring about the focus changes that several cases
    // rely on.
    Activate();
    for (const TriggerCase& test : cases) {
        SCOPED_TRACE(test.name);
        test.prepare();
        // Preparing a case raises events of its own, such as that of a focus change, so they are
        // dropped after prepare and before act.
        DiscardEvents();
        test.act();
        const Event delivered = PollEvent();
        if (test.raised) {
            EXPECT_EQ(delivered, *test.raised);
        } else {
            EXPECT_EQ(delivered.kind, EventKind::kNone);
        }
        // The window is shared by all cases, and an open list would take the input meant for the
        // next one. Closing it raises an event, so the discard has to come after it.
        W<QComboBox>(C::kOutputFormatBox)->hidePopup();
        DiscardEvents();
    }
}

TEST_F(ShellTest, ACheckBoxHasToggledWhenItsEventArrives) {
    QTest::mouseClick(W<QCheckBox>(C::kOpenConvertedCheck), Qt::LeftButton);
    EXPECT_EQ(PollEvent(), Control(C::kOpenConvertedCheck));
    // The box started ticked and already reads 0, so a handler must take the state as the new one
    // and not toggle it again.
    EXPECT_EQ(ReadState(C::kOpenConvertedCheck), 0);
}

TEST_F(ShellTest, ChoosingACheckedMenuItemLeavesTheMarkToTheProgram) {
    // A checkable Qt action normally flips its mark when triggered. Here it must still be set
    // until a handler changes it; otherwise the handler's own toggle would undo the click.
    MenuItemAction(MenuItemId::kOpenConvertedItem)->trigger();
    EXPECT_EQ(ReadCheckMark(MenuItemId::kOpenConvertedItem), 1);
    EXPECT_TRUE(MenuItemAction(MenuItemId::kOpenConvertedItem)->isChecked());
}

// ---- Input rules of the text fields --------------------------------------------------------

struct TypingCase {
    ControlId field;
    std::string start;  // set by the program first
    std::string typed;  // typed at the end of the text
    std::string result;
};

TEST_F(ShellTest, FieldsTakeWhatTheirRulesAllow) {
    // The default mode leaves this field disabled, and a disabled field takes no typed keys.
    EnableControl(C::kFixedCharField);
    // Typed keys are judged one at a time: from a1b2-3 the letters and the dash are dropped and
    // 123 remains. The limits are three characters for the size, two for the font and the
    // distances, and one of any kind for the fixed character.
    const std::vector<TypingCase> cases = {
        {C::kSizePercentField, "", "12345", "123"},
        {C::kSizePercentField, "", "a1b2-3", "123"},
        {C::kFontSizeField, "", "987", "98"},
        {C::kSpacingXField, "", "x5 6", "56"},
        {C::kSpacingYField, "1", "23", "12"},
        {C::kFixedCharField, "", "%b", "%"},
        {C::kFixedCharField, "W", "x", "W"},
        // A text set by the program is taken whole and the user cannot add to it.
        {C::kSizePercentField, "123456", "7", "123456"},
        {C::kSizePercentField, "ab", "", "ab"},
    };
    Activate();
    for (const TypingCase& test : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(test.field)) + " <- '" + test.typed + "'");
        SetText(test.field, test.start);
        auto* field = W<QLineEdit>(test.field);
        field->setFocus();
        // Moves the cursor to the end without selecting, so the keys add to the text and do not
        // replace it.
        field->end(false);
        QTest::keyClicks(field, QString::fromStdString(test.typed));
        EXPECT_EQ(ReadText(test.field), test.result);
    }
}

// Pasting or dropping text bypasses the keys: the digit fields must check the change itself.
// QLineEdit::insert is the path both take; the clipboard's paste is tried as well where the
// platform keeps a clipboard.
TEST_F(ShellTest, DigitFieldsRefuseAPastedTextThatIsNotDigits) {
    // A paste is taken or refused as a whole, unlike typing: adding "0 " to 1 leaves 1, not 10.
    // Only the added part must be digits, which is why 1 may still join the text ab.
    const struct {
        ControlId field;
        std::string start;
        std::string pasted;
        std::string result;
    } cases[] = {
        {C::kFontSizeField, "9", "'>", "9"},
        {C::kFontSizeField, "", "1'", ""},
        {C::kFontSizeField, "", "12", "12"},
        {C::kSizePercentField, "1", "0 ", "1"},
        {C::kSizePercentField, "", "-5", ""},
        {C::kSizePercentField, "", "50", "50"},
        {C::kSpacingXField, "", "\xEF\xBC\x95", ""},  // a full-width five is no ASCII digit
        {C::kSpacingYField, "2", "3", "23"},
        // A text the program set stays as it is, and digits may still join it.
        {C::kSizePercentField, "ab", "1", "ab1"},
    };
    Activate();
    for (const auto& test : cases) {
        for (bool clipboard : {false, true}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(test.field)) + " <- '" + test.pasted +
                         (clipboard ? "' from the clipboard" : "' inserted"));
            SetText(test.field, test.start);
            auto* field = W<QLineEdit>(test.field);
            field->setFocus();
            field->end(false);
            // Reads the bytes as UTF-8, so the three bytes of the full-width five arrive as one
            // character that Unicode counts as a digit but the field must refuse.
            const QString pasted = QString::fromStdString(test.pasted);
            if (clipboard) {
                QGuiApplication::clipboard()->setText(pasted);
                // Some platforms do not keep the text; the case is then skipped, since pasting
                // would test something else.
                if (QGuiApplication::clipboard()->text() != pasted) continue;  // no clipboard
                field->paste();
            } else {
                field->insert(pasted);
            }
            EXPECT_EQ(ReadText(test.field), test.result);
        }
    }
}

TEST_F(ShellTest, DeletingFromAnOverlongProgramTextWorksAndThenTheLimitHolds) {
    Activate();
    // Five characters set by the program exceed the limit of three. Backspace must work although
    // the remaining 1234 is still too long, and typing 9 must then be refused for the same reason.
    SetText(C::kSizePercentField, "12345");
    auto* field = W<QLineEdit>(C::kSizePercentField);
    field->setFocus();
    field->end(false);
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(ReadText(C::kSizePercentField), "1234");
    QTest::keyClicks(field, "9");
    EXPECT_EQ(ReadText(C::kSizePercentField), "1234");
}

}  // namespace
}  // namespace glyphcast
