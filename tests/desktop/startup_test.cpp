#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QScreen>
#include <QStatusBar>

#include <algorithm>
#include <string>
#include <vector>

#include "app/dispatch.h"
#include "app/slots.h"
#include "shell_fixture.h"

namespace glyphcast {
namespace {

using testing::ShellTest;
using C = ControlId;
using K = ControlKind;

struct ExpectedControl {
    ControlId id;
    ControlKind kind;
    int x, y, width, height;  // a drop-down's height is that of its open list, not checked here
    std::string text;         // a drop-down's selected item
    int32_t state;            // selection, tick or progress position
    bool enabled;
    std::string tooltip;
};

const std::vector<ExpectedControl>& ControlTable() {
    static const std::vector<ExpectedControl> table = {
        {C::kPreviewView, K::kImageView, 5, 5, 500, 300, "", 0, true, ""},
        {C::kRotateLeftButton, K::kPushButton, 446, 306, 24, 22, "<-", 0, true,
         "Rotate the image by 90\u00B0 anti-clockwise"},
        {C::kRotateRightButton, K::kPushButton, 472, 306, 24, 22, "->", 0, true,
         "Rotate the image by 90\u00B0 clockwise"},
        {C::kOptionsFrame, K::kFrame, 4, 323, 492, 197, "Options", 0, true, ""},
        {C::kOutputFormatLabel, K::kLabel, 13, 346, 100, 20, "Output-Format:", 0, true, ""},
        {C::kOutputFormatBox, K::kDropDownList, 160, 342, 274, 0, "Image (*.JPG;*.JPEG)", 3, true,
         ""},
        {C::kJpegQualityBox, K::kDropDownList, 444, 342, 40, 0, "7", 7, true,
         "The quality of the jpeg-image"},
        {C::kSizePercentLabel, K::kLabel, 13, 376, 100, 20, "Ascii size in %:", 0, true, ""},
        {C::kSizePercentField, K::kTextField, 160, 372, 224, 20, "30", 0, true, ""},
        {C::kOutputSizeLabel, K::kRightAlignedLabel, 388, 376, 96, 20, "0px * 0px", 0, true, ""},
        {C::kModeLabel, K::kLabel, 13, 406, 100, 20, "Conversion-Mode:", 0, true, ""},
        {C::kModeBox, K::kDropDownList, 160, 402, 190, 0, "[1]  Normal (Monochrome)", 0, true, ""},
        {C::kFontSizeLabel, K::kLabel, 358, 406, 100, 20, "Font-Size (px): ", 0, true, ""},
        {C::kFontSizeField, K::kTextField, 455, 402, 31, 20, "9", 0, true, ""},
        {C::kRampLabel, K::kLabel, 13, 437, 300, 20, "Characters (Mode 1/Mode 2):", 0, true, ""},
        {C::kRampField, K::kTextField, 160, 433, 190, 20, "#RP&$*+~-.", 0, false, ""},
        {C::kSpacingXLabel, K::kLabel, 358, 437, 100, 20, "Char-Distance (x): ", 0, true, ""},
        {C::kSpacingXField, K::kTextField, 455, 433, 31, 20, "9", 0, true, ""},
        {C::kFixedCharLabel, K::kLabel, 13, 467, 300, 20, "Fixed Character (Mode 3):", 0, true, ""},
        {C::kFixedCharField, K::kTextField, 160, 464, 190, 20, "W", 0, false, ""},
        {C::kSpacingYLabel, K::kLabel, 358, 467, 100, 20, "Char-Distance (y): ", 0, true, ""},
        {C::kSpacingYField, K::kTextField, 455, 464, 31, 20, "9", 0, true, ""},
        {C::kOpenConvertedCheck, K::kCheckBox, 13, 492, 112, 20, "Open converted file", 1, true,
         "Opens the converted file automatically"},
        {C::kDeleteOnExitCheck, K::kCheckBox, 185, 492, 165, 20,
         "Delete all output files when exit", 1, true, "Deletes all output files when exit"},
        {C::kTrayCheck, K::kCheckBox, 395, 492, 90, 20, "Minimize to tray", 0, false,
         "Minimizes the program to the tray"},
        {C::kConversionProgress, K::kProgressBar, 5, 529, 404, 20, "", 0, true, ""},
        {C::kConvertButton, K::kPushButton, 416, 528, 80, 22, "Convert!", 0, true,
         "Convert the image to ascii characters!"},
    };
    return table;
}

TEST_F(ShellTest, EveryControlStartsAsTheTableSays) {
    const std::vector<ExpectedControl>& table = ControlTable();
    ASSERT_EQ(table.size(), 27u);
    for (const ExpectedControl& row : table) {
        SCOPED_TRACE("ControlId " + std::to_string(static_cast<int>(row.id)));
        QWidget* widget = ControlWidget(row.id);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(ControlKindOf(row.id), row.kind);
        EXPECT_EQ(widget->x(), row.x);
        EXPECT_EQ(widget->y(), row.y);
        if (row.id == C::kPreviewView) {
            // The view takes the size of the canvas it shows, once there is one.
            if (SlotPresent(kPreviewCanvas)) {
                EXPECT_EQ(widget->size(),
                          QSize(SlotWidth(kPreviewCanvas), SlotHeight(kPreviewCanvas)));
            }
        } else {
            EXPECT_EQ(widget->width(), row.width);
            if (row.kind != K::kDropDownList) {
                EXPECT_EQ(widget->height(), row.height);
            }
        }
        EXPECT_EQ(ReadText(row.id), row.text);
        EXPECT_EQ(ReadState(row.id), row.state);
        EXPECT_EQ(ControlEnabled(row.id), row.enabled);
        EXPECT_EQ(widget->toolTip().toStdString(), row.tooltip);
    }
}

TEST_F(ShellTest, DropDownListsHoldTheirItemsInOrder) {
    const struct {
        ControlId id;
        std::vector<std::string> items;
    } lists[] = {
        {C::kOutputFormatBox,
         {"Text", "HTML", "Image (*.BMP)", "Image (*.JPG;*.JPEG)", "Image (*.PNG)"}},
        {C::kJpegQualityBox, {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}},
        {C::kModeBox,
         {"[1]  Normal (Monochrome)", "[2]  Colourized", "[3]  Colourized with fixed character"}},
    };
    for (const auto& list : lists) {
        auto* box = qobject_cast<QComboBox*>(ControlWidget(list.id));
        ASSERT_NE(box, nullptr);
        std::vector<std::string> items;
        for (int i = 0; i < box->count(); ++i) items.push_back(box->itemText(i).toStdString());
        EXPECT_EQ(items, list.items);
        EXPECT_FALSE(box->isEditable());
    }
}

TEST_F(ShellTest, WindowTitleSizeFrameAndStatusBar) {
    QMainWindow* window = MainWindowWidget();
    ASSERT_NE(window, nullptr);
    QCoreApplication::sendPostedEvents();  // lets the window lay out its bars
    EXPECT_EQ(ReadWindowTitle(), "Glyphcast v1.07" + CreditSuffix);
    EXPECT_EQ(CreditSuffix.substr(0, 5), "  |  ");
    EXPECT_GT(CreditSuffix.size(), 5u);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->size(), QSize(500, 600));
    // Not resizable: the smallest and largest sizes are the size itself.
    EXPECT_EQ(window->minimumSize(), QSize(500, 600));
    EXPECT_EQ(window->maximumSize(), QSize(500, 600));
    const Qt::WindowFlags flags = window->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
    // The menu bar lives inside the 500 x 600 window, above the controls' area.
    ASSERT_NE(window->centralWidget(), nullptr);
    EXPECT_EQ(window->centralWidget()->y(), window->menuBar()->height());
    EXPECT_EQ(ReadStatusText(), " Ready.");
    // Centred on the screen, the frame limited to the screen's size, in integer division.
    const QRect screen = window->screen()->geometry();
    const QRect frame = window->frameGeometry();
    EXPECT_EQ(frame.x(),
              screen.x() + (screen.width() - std::min(frame.width(), screen.width())) / 2);
    EXPECT_EQ(frame.y(),
              screen.y() + (screen.height() - std::min(frame.height(), screen.height())) / 2);
    // The last control ends above the status bar.
    EXPECT_LE(window->centralWidget()->y() + 550, window->statusBar()->y() + 1);
}

TEST_F(ShellTest, OutputSizeLabelAndProgressStartNeutral) {
    auto* label = qobject_cast<QLabel*>(ControlWidget(C::kOutputSizeLabel));
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->alignment().testFlag(Qt::AlignRight));
    EXPECT_EQ(ReadTextColour(C::kOutputSizeLabel), kNoTextColour);
    EXPECT_TRUE(OutputSizeAllowed());
    EXPECT_EQ(ReadProgressMinimum(C::kConversionProgress), 1);
    EXPECT_EQ(ReadProgressMaximum(C::kConversionProgress), 1);
    auto* bar = qobject_cast<QProgressBar*>(ControlWidget(C::kConversionProgress));
    ASSERT_NE(bar, nullptr);
    EXPECT_LT(bar->value(), bar->minimum()) << "the bar must show no progress";
}

struct ExpectedItem {
    std::string menu;
    std::string text;  // empty: separator; "&" marks the mnemonic
    int id;            // MenuItemId, -1 for a separator, -2 for a submenu
    bool enabled;
    bool checked;
    std::string shortcut = {};
};

TEST_F(ShellTest, MenusHoldTheirItemsGreyedAndCheckedAsTheTableSays) {
    const std::vector<ExpectedItem> expected = {
        {"&File", "&Load Image", 0, true, false, "Ctrl+O"},
        {"&File", "&Recent pictures", -2, false, false},  // greyed while it lists nothing
        {"&File", "", -1, true, false},
        {"&File", "Save Ascii as a &Text", 1, false, false, "Ctrl+Shift+S"},
        {"&File", "Save Ascii as a &HTML", 2, false, false},
        {"&File", "Save Ascii as an &Image", 3, false, false},
        {"&File", "", -1, true, false},
        {"&File", "E&xit", 4, true, false, "Ctrl+Q"},
        {"&Conversion", "&Convert to an Ascii!", 5, true, false, "Ctrl+Return"},
        {"Co&nfiguration", "&Open converted file", 6, true, true},
        {"Co&nfiguration", "&Delete output file(s) when exit", 7, true, true},
        {"Co&nfiguration", "&Minimize to tray", 8, false, false},
        {"Co&nfiguration", "", -1, true, false},
        {"Co&nfiguration", "Default O&ptions", 9, true, false},
        {"Co&nfiguration", "", -1, true, false},
        {"Co&nfiguration", "&Save Configuration", 10, true, false},
        {"Co&nfiguration", "&Restore Configuration", 11, true, false},
        {"&Help", "&Help", 12, true, false},
        {"&Help", "&About", 13, true, false},
    };
    std::vector<ExpectedItem> actual;
    for (QAction* menu_action : MainWindowWidget()->menuBar()->actions()) {
        QMenu* menu = menu_action->menu();
        ASSERT_NE(menu, nullptr);
        for (QAction* action : menu->actions()) {
            ExpectedItem item{
                menu_action->text().toStdString(),
                action->text().toStdString(),
                -1,
                action->isEnabled(),
                action->isChecked(),
                action->shortcut().toString(QKeySequence::PortableText).toStdString()};
            for (int id = 0; id <= 13; ++id) {
                if (MenuItemAction(static_cast<MenuItemId>(id)) == action) item.id = id;
            }
            if (action->menu() != nullptr) item.id = -2;
            EXPECT_EQ(action->isSeparator(), item.id == -1);
            actual.push_back(item);
        }
    }
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("menu entry " + std::to_string(i));
        EXPECT_EQ(actual[i].menu, expected[i].menu);
        EXPECT_EQ(actual[i].text, expected[i].text);
        EXPECT_EQ(actual[i].id, expected[i].id);
        EXPECT_EQ(actual[i].shortcut, expected[i].shortcut);
        if (expected[i].id == -2) {
            EXPECT_EQ(actual[i].enabled, expected[i].enabled);
        }
        if (expected[i].id < 0) continue;
        const auto id = static_cast<MenuItemId>(expected[i].id);
        EXPECT_EQ(actual[i].enabled, expected[i].enabled);
        EXPECT_EQ(MenuItemEnabled(id), expected[i].enabled);
        EXPECT_EQ(actual[i].checked, expected[i].checked);
        EXPECT_EQ(ReadCheckMark(id), expected[i].checked ? 1 : 0);
    }
}

// The focus moves through the enabled controls that take it, in creation order, and wraps.
TEST_F(ShellTest, TabAndShiftTabVisitEnabledControlsInCreationOrderAndWrap) {
    Activate();
    const std::vector<ControlId> order = {
        C::kRotateLeftButton,   C::kRotateRightButton, C::kOutputFormatBox,
        C::kJpegQualityBox,     C::kSizePercentField,  C::kModeBox,
        C::kFontSizeField,      C::kSpacingXField,     C::kSpacingYField,
        C::kOpenConvertedCheck, C::kDeleteOnExitCheck, C::kConvertButton,
    };
    auto is_control = [](QWidget* widget) {
        for (int id = 0; id <= 28; ++id) {
            if (widget != nullptr && ControlWidget(static_cast<ControlId>(id)) == widget)
                return true;
        }
        return false;
    };
    auto focused = [] {
        QWidget* focus = QApplication::focusWidget();
        for (int id = 0; id <= 28; ++id) {
            if (focus != nullptr && ControlWidget(static_cast<ControlId>(id)) == focus) return id;
        }
        return -1;
    };
    auto press = [](Qt::KeyboardModifiers modifiers) {
        QWidget* target = QApplication::focusWidget();
        QTest::keyClick(target != nullptr ? target : MainWindowWidget(),
                        modifiers.testFlag(Qt::ShiftModifier) ? Qt::Key_Backtab : Qt::Key_Tab,
                        modifiers);
    };

    ASSERT_FALSE(is_control(QApplication::focusWidget())) << "no control has the focus at first";
    for (size_t step = 0; step <= order.size(); ++step) {
        press(Qt::NoModifier);
        EXPECT_EQ(focused(), static_cast<int>(order[step % order.size()])) << "Tab step " << step;
    }
    // Now on RotateLeftButton again: Shift+Tab wraps back to ConvertButton and walks backwards.
    for (size_t step = 0; step < order.size(); ++step) {
        press(Qt::ShiftModifier);
        EXPECT_EQ(focused(), static_cast<int>(order[order.size() - 1 - step]))
            << "Shift+Tab step " << step;
    }
}

TEST_F(ShellTest, ShiftTabWithoutFocusGoesToTheLastControl) {
    Activate();
    QWidget* start = QApplication::focusWidget();
    for (int id = 0; id <= 28; ++id) ASSERT_NE(start, ControlWidget(static_cast<ControlId>(id)));
    QTest::keyClick(start != nullptr ? start : MainWindowWidget(), Qt::Key_Backtab,
                    Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), ControlWidget(C::kConvertButton));
}

TEST_F(ShellTest, ImageViewShowsTheSlotAndTakesItsSize) {
    ASSERT_TRUE(CreateSlot(kPreviewCanvas, 490, 300));
    ASSERT_TRUE(BeginRaster(kPreviewCanvas));
    FillBox(0, 0, 490, 300, MakeColour(255, 255, 255));
    FillBox(7, 3, 1, 1, MakeColour(10, 20, 30));
    EndRaster();
    ShowPictureInView(C::kPreviewView, SlotRaster(kPreviewCanvas));
    auto* view = qobject_cast<QLabel*>(ControlWidget(C::kPreviewView));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->size(), QSize(490, 300));
    const QImage shown = view->pixmap().toImage();
    ASSERT_EQ(shown.size(), QSize(490, 300));
    EXPECT_EQ(shown.pixelColor(7, 3), QColor(10, 20, 30));
    EXPECT_EQ(shown.pixelColor(0, 0), QColor(255, 255, 255));
    FreeSlot(kPreviewCanvas);
}

}  // namespace
}  // namespace glyphcast
