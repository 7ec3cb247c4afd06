// The window from the keyboard and through assistive technology: Enter presses the focused
// button, the menu items' shortcuts, the preview taking the focus when clicked, the Ctrl+V
// rule in text fields, and the names and descriptions a screen reader reads.

#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "shell_fixture.h"
#include "temporary_folder.h"

namespace glyphcast {
namespace {

using testing::ShellTest;
using C = ControlId;
using M = MenuItemId;

using testing::Control;
using testing::Menu;

// The events the platform delivered since the last call, in order.
std::vector<Event> TakeEvents() {
    // Lets Qt deliver its own pending events first, so whatever their handlers raise is queued
    // before the polling below starts.
    QCoreApplication::processEvents();
    std::vector<Event> events;
    // Polls until kNone marks the queue as empty. Tests also call this and drop the result, which
    // discards what their own setup raised.
    for (Event event = PollEvent(); event.kind != EventKind::kNone; event = PollEvent()) {
        // The tests compare whole lists or the first or last entry, so a window notice in between
        // would upset the match.
        if (event.kind != EventKind::kWindowNotice) events.push_back(event);
    }
    return events;
}

// Three buttons times two keys give six cases. Comparing with a one-element list also fails when a
// press raises the event twice or brings another event along.
TEST_F(ShellTest, EnterAndReturnPressTheFocusedButton) {
    Activate();
    for (ControlId id : {C::kConvertButton, C::kRotateLeftButton, C::kRotateRightButton}) {
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(id)) + " key " + std::to_string(key));
            QWidget* button = ControlWidget(id);
            button->setFocus();
            // Discards whatever the focus change raised, so the list compared below comes from the
            // key alone.
            TakeEvents();
            // Qt reports the main key as Key_Return and the keypad's as Key_Enter with
            // KeypadModifier, so the simulated press carries the modifier a real one would have.
            QTest::keyClick(button, key,
                            key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
            EXPECT_EQ(TakeEvents(), std::vector<Event>{Control(id)});
        }
    }
}

// Crosses a text field, a button and a list with four shortcuts, twelve cases in all, because each
// kind of control handles some keys itself and could swallow a shortcut. Ctrl+Return on the
// Convert button, for one, must end in the menu item's event although plain Return presses the
// button.
TEST_F(ShellTest, ShortcutsChooseTheirItemsFromAnyControl) {
    Activate();
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        MenuItemId item;
    } cases[] = {
        {Qt::Key_O, Qt::ControlModifier, M::kLoadImageItem},
        {Qt::Key_Return, Qt::ControlModifier, M::kConvertItem},
        {Qt::Key_Q, Qt::ControlModifier, M::kExitItem},
        {Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier, M::kSaveTextItem},
    };
    // A disabled action does not answer its shortcut in Qt, so the Ctrl+Shift+S case needs the
    // item enabled.
    EnableMenuItem(M::kSaveTextItem);  // as after a load
    for (ControlId focus : {C::kSizePercentField, C::kConvertButton, C::kOutputFormatBox}) {
        for (const auto& test : cases) {
            SCOPED_TRACE(std::to_string(static_cast<int>(focus)) + " " +
                         std::to_string(static_cast<int>(test.item)));
            ControlWidget(focus)->setFocus();
            TakeEvents();
            QTest::keyClick(ControlWidget(focus), test.key, test.modifiers);
            const std::vector<Event> events = TakeEvents();
            // Has to be an ASSERT: back() on an empty vector is undefined.
            ASSERT_FALSE(events.empty());
            // Only the last event is compared, so a control may raise events of its own before the
            // menu item's.
            EXPECT_EQ(events.back(), Menu(test.item));
        }
    }
}

TEST_F(ShellTest, ClickingThePreviewGivesItTheFocusButTabPassesItBy) {
    Activate();
    // Puts the focus elsewhere first, so finding it on the preview afterwards proves that the
    // click moved it.
    ControlWidget(C::kSizePercentField)->setFocus();
    QTest::mouseClick(ControlWidget(C::kPreviewView), Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_EQ(QApplication::focusWidget(), ControlWidget(C::kPreviewView));
    EXPECT_EQ(TakeEvents().front(), Control(C::kPreviewView));
    // Tab goes to whichever widget holds the focus, here the preview. The check after it asks only
    // that the focus leaves, not where it lands.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), ControlWidget(C::kPreviewView));
}

// Ctrl+V in a text field opens a picture or a file the clipboard holds; plain text without a
// path is pasted into the field.
TEST_F(ShellTest, CtrlVInATextFieldOpensWhatTheClipboardNamesAndPastesPlainText) {
    Activate();
    ::glyphcast::testing::TemporaryFolder folder{"glyphcast-paste"};
    const std::string file = (folder.path() / "photo.bmp").string();
    // One letter is enough content, since the test stops at the event that names the path and
    // never loads the file. The temporary stream closes at the end of the statement, so the file
    // is complete before the first paste.
    std::ofstream(file) << "x";
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(QStringLiteral("42"));
    // Reading the text back shows whether the platform keeps clipboard content at all; without
    // that the test is skipped instead of failing.
    if (clipboard->text() != QStringLiteral("42")) GTEST_SKIP() << "the platform has no clipboard";

    auto* field = qobject_cast<QLineEdit*>(ControlWidget(C::kSizePercentField));
    ASSERT_NE(field, nullptr);
    // Does one paste from a known state and returns only the kOpenPicture events, so a text change
    // raised by the paste itself does not count as an opening.
    const auto paste_into_field = [&] {
        // Starts from an empty field, so its text afterwards is only what this paste put there.
        // Otherwise the "42" of the first case would still be there when the later ones expect "".
        SetText(C::kSizePercentField, "");
        field->setFocus();
        TakeEvents();
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
        std::vector<Event> opened;
        for (const Event& event : TakeEvents()) {
            if (event.kind == EventKind::kOpenPicture) opened.push_back(event);
        }
        return opened;
    };

    // Plain text: pasted, nothing opened.
    EXPECT_TRUE(paste_into_field().empty());
    EXPECT_EQ(ReadText(C::kSizePercentField), "42");

    // A file name as text, a copied file, a picture: opened, the field untouched.
    clipboard->setText(QString::fromStdString(file));
    std::vector<Event> opened = paste_into_field();
    // Stops the test here unless there is exactly one event, since the next line indexes it.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].path, file);
    EXPECT_EQ(ReadText(C::kSizePercentField), "");

    // The clipboard takes ownership of the data in setMimeData, so it is allocated with new and
    // not deleted here.
    auto* copied = new QMimeData;
    copied->setUrls({QUrl::fromLocalFile(QString::fromStdString(file))});
    clipboard->setMimeData(copied);
    opened = paste_into_field();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].path, file);

    QImage picture(4, 3, QImage::Format_RGB32);
    picture.fill(Qt::red);
    clipboard->setImage(picture);
    opened = paste_into_field();
    ASSERT_EQ(opened.size(), 1u);
    // A picture on the clipboard has no path of its own, so the name cannot be foretold; the test
    // asks only that the event names a file that exists.
    EXPECT_TRUE(std::filesystem::is_regular_file(opened[0].path)) << opened[0].path;
    EXPECT_EQ(ReadText(C::kSizePercentField), "");
}

// The list is kept by hand: a new control is checked only once its id is added here.
TEST_F(ShellTest, EveryControlHasANameAndADescriptionForScreenReaders) {
    const std::vector<ControlId> controls = {
        C::kPreviewView,        C::kRotateLeftButton,   C::kRotateRightButton, C::kOutputFormatBox,
        C::kJpegQualityBox,     C::kSizePercentField,   C::kOutputSizeLabel,   C::kModeBox,
        C::kFontSizeField,      C::kRampField,          C::kSpacingXField,     C::kFixedCharField,
        C::kSpacingYField,      C::kOpenConvertedCheck, C::kDeleteOnExitCheck, C::kTrayCheck,
        C::kConversionProgress, C::kConvertButton,
    };
    std::vector<std::string> names;
    for (ControlId id : controls) {
        SCOPED_TRACE(static_cast<int>(id));
        // Qt owns the interface it returns, so it must not be deleted.
        QAccessibleInterface* read = QAccessible::queryAccessibleInterface(ControlWidget(id));
        ASSERT_NE(read, nullptr);
        const std::string name = read->text(QAccessible::Name).toStdString();
        EXPECT_FALSE(name.empty());
        EXPECT_FALSE(read->text(QAccessible::Description).isEmpty());
        // Compares with the names gathered so far, so the second of two controls sharing a name is
        // the one reported.
        EXPECT_EQ(std::count(names.begin(), names.end(), name), 0) << name << " twice";
        names.push_back(name);
    }
    // The spoken name is set apart from the caption: a reader says "Turn left" where the button
    // shows "<-".
    EXPECT_EQ(QAccessible::queryAccessibleInterface(ControlWidget(C::kRotateLeftButton))
                  ->text(QAccessible::Name),
              QStringLiteral("Turn left"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(ControlWidget(C::kRotateRightButton))
                  ->text(QAccessible::Name),
              QStringLiteral("Turn right"));
    // The buttons keep their arrows on screen.
    EXPECT_EQ(ReadText(C::kRotateLeftButton), "<-");
    EXPECT_EQ(ReadText(C::kRotateRightButton), "->");
}

}  // namespace
}  // namespace glyphcast

namespace glyphcast {
namespace {

// The test starts no run, so Escape has to raise exactly one cancel event even when nothing is
// running, from a text field as well as from a button.
TEST_F(ShellTest, EscapeAsksARunToStop) {
    Activate();
    for (ControlId focus : {C::kSizePercentField, C::kConvertButton}) {
        ControlWidget(focus)->setFocus();
        TakeEvents();
        QTest::keyClick(ControlWidget(focus), Qt::Key_Escape);
        const Event cancel{EventKind::kCancelRun, 0};
        EXPECT_EQ(TakeEvents(), std::vector<Event>{cancel});
    }
}

}  // namespace
}  // namespace glyphcast
