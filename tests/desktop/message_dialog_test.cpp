// The message box's dialog keeps every line of its text whole and stays on the screen.

#include <QDialog>
#include <QLabel>
#include <QScreen>

#include <string>

#include "app/dispatch.h"
#include "desktop/message_dialog.h"
#include "shell_fixture.h"

namespace glyphcast {
namespace {

using testing::ShellTest;

QString ToQt(const std::string& text) {
    return QString::fromStdString(text);
}

// Shows each text in a real dialog and measures it with the label's own font: no line may be wider
// than the label's contents, and the height must stay below one row more than the text has. Five
// lines must take less than six line spacings, so a single wrapped line fails.
TEST_F(ShellTest, MessageBoxesShowEachLineWholeAndUnwrapped) {
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"Help", HelpText()},
        {"About", AboutText()},
        {"must load", kMustLoadMessage},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        std::unique_ptr<QDialog> dialog =
            MakeMessageDialog(MainWindowWidget(), QStringLiteral("title"), ToQt(test.text));
        dialog->show();
        // The sizes below are read only once the window is on screen and its layout has been
        // applied.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        auto* label = dialog->findChild<QLabel*>(QStringLiteral("message"));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), ToQt(test.text));

        const QFontMetrics metrics(label->font());
        // The count of these lines also sets the height limit below, so empty lines must stay in
        // the list; split keeps them by default.
        const QStringList lines = label->text().split(QLatin1Char('\n'));
        for (const QString& line : lines) {
            EXPECT_LE(metrics.horizontalAdvance(line), label->contentsRect().width())
                << line.toStdString();
        }
        // A wrapped line would add rows: the label holds exactly one row per line.
        EXPECT_LT(label->contentsRect().height(),
                  metrics.lineSpacing() * static_cast<int>(lines.size() + 1));
        EXPECT_LE(dialog->width(), dialog->screen()->availableGeometry().width());
        dialog->close();
    }
}

// The opposite case, where wrapping is the only way to stay on the screen.
TEST_F(ShellTest, MessageBoxWrapsOnlyALineWiderThanTheScreen) {
    // Gives 1999 characters without a line break: 400 times five, less the trailing space.
    const QString words = QStringLiteral("word ").repeated(400).trimmed();
    std::unique_ptr<QDialog> dialog =
        MakeMessageDialog(MainWindowWidget(), QStringLiteral("title"), words);
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    auto* label = dialog->findChild<QLabel*>(QStringLiteral("message"));
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->wordWrap());
    // Uses the frame's geometry, which includes the window's borders, as these must fit too.
    EXPECT_LE(dialog->frameGeometry().width(), dialog->screen()->availableGeometry().width());
    // A single unwrapped row would need about one line spacing.
    EXPECT_GT(label->height(), 2 * label->fontMetrics().lineSpacing()) << "the line wraps";
    dialog->close();
}

}  // namespace
}  // namespace glyphcast
