// Pictures handed to the window other than through Load Image, the recent pictures, and the
// options remembered from one start to the next (in a configuration folder of the tests' own).

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QTest>
#include <QUrl>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/dispatch.h"
#include "app/load_image.h"
#include "app/preview_canvas.h"
#include "app/remembered_settings.h"
#include "app/shared_values.h"
#include "command_fixture.h"
#include "desktop/settings.h"

namespace glyphcast {
namespace {

using testing::CommandTest;
using C = ControlId;
using M = MenuItemId;

constexpr Colour kInk = MakeColour(20, 40, 60);

Event Menu(MenuItemId id) {
    return {EventKind::kMenuEvent, static_cast<int32_t>(id)};
}

Event Open(const std::string& path) {
    return {EventKind::kOpenPicture, 0, path};
}

// The entries File > Recent pictures offers, by their full paths.
std::vector<std::string> RecentMenuPaths() {
    std::vector<std::string> paths;
    for (QAction* menu_action : MainWindowWidget()->menuBar()->actions()) {
        for (QAction* action : menu_action->menu()->actions()) {
            if (action->menu() == nullptr) continue;
            for (QAction* entry : action->menu()->actions()) {
                paths.push_back(entry->data().toString().toStdString());
            }
        }
    }
    return paths;
}

TEST_F(CommandTest, PictureOpenedByPathActsLikeAPickInTheRequester) {
    const std::string path = MakeSolidPicture("dropped.bmp", 100, 100, kInk);
    EXPECT_EQ(HandleEvent(Open(path)), LoopStep::kContinue);
    EXPECT_TRUE(requesters_.empty()) << "no requester for a picture handed over";
    EXPECT_EQ(SourcePath, path);
    EXPECT_TRUE(MenuItemEnabled(M::kSaveTextItem));
    const std::string title = ReadWindowTitle();
    const std::string label = ReadText(C::kOutputSizeLabel);
    const std::string status = ReadStatusText();
    const std::vector<Colour> canvas(SlotRaster(kPreviewCanvas).pixels,
                                     SlotRaster(kPreviewCanvas).pixels + 490 * 300);

    // The same picture through the requester shows exactly the same.
    LoadThroughMenu(path);
    EXPECT_EQ(ReadWindowTitle(), title);
    EXPECT_EQ(ReadText(C::kOutputSizeLabel), label);
    EXPECT_EQ(ReadStatusText(), status);
    EXPECT_TRUE(std::equal(canvas.begin(), canvas.end(), SlotRaster(kPreviewCanvas).pixels));
    EXPECT_EQ(status, " Loaded 'dropped.bmp'. Ready.");

    // A file that is no picture is refused the same way, and the picture stays.
    std::ofstream(Path("notes.txt")) << "not a picture";
    HandleEvent(Open(Path("notes.txt")));
    EXPECT_EQ(SourcePath, path);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].title, "Glyphcast v1.07  |  Load Image");
    EXPECT_EQ(messages_[0].text.rfind("Could not load 'notes.txt': ", 0), 0u) << messages_[0].text;
}

// Ctrl+V on the window (not in a text field) with each kind of clipboard content: a copied
// file, a file name as text, a picture; each is opened through the Load Image path, and
// anything else leaves the picture as it was with a word in the status line.
TEST_F(CommandTest, CtrlVOpensWhatTheClipboardHolds) {
    const std::string bmp = MakeSolidPicture("copied.bmp", 60, 40, kInk);
    QImage image(30, 50, QImage::Format_RGB32);
    image.fill(QColor(200, 10, 30));
    enum class Held { kFileUrl, kPathText, kUrlText, kImage, kOtherText };
    const struct {
        Held held;
        std::string status_start;  // what the status line starts with afterwards
        std::string source_start;  // what SourcePath starts with afterwards
    } cases[] = {
        {Held::kOtherText, " The clipboard holds neither", ""},
        {Held::kFileUrl, " Loaded 'copied.bmp'. Ready.", bmp},
        {Held::kPathText, " Loaded 'copied.bmp'. Ready.", bmp},
        {Held::kUrlText, " Loaded 'copied.bmp'. Ready.", bmp},
        {Held::kImage, " Loaded 'pasted-", "/"},
    };
    Activate();
    for (const auto& test : cases) {
        SCOPED_TRACE(static_cast<int>(test.held));
        SourcePath.clear();
        auto* data = new QMimeData;
        switch (test.held) {
            case Held::kFileUrl:
                data->setUrls({QUrl::fromLocalFile(QString::fromStdString(bmp))});
                break;
            case Held::kPathText:
                data->setText(QString::fromStdString(bmp + "\nsecond line"));
                break;
            case Held::kUrlText:
                data->setText(QUrl::fromLocalFile(QString::fromStdString(bmp)).toString());
                break;
            case Held::kImage:
                data->setImageData(image);
                break;
            case Held::kOtherText:
                data->setText(QStringLiteral("no such file"));
                break;
        }
        QGuiApplication::clipboard()->setMimeData(data);
        const QMimeData* held = QGuiApplication::clipboard()->mimeData();
        if (held == nullptr || held->formats().isEmpty()) GTEST_SKIP() << "no clipboard here";
        DiscardEvents();
        QTest::keyClick(MainWindowWidget(), Qt::Key_V, Qt::ControlModifier);
        const Event event = PollEvent();
        if (test.source_start.empty()) {
            EXPECT_EQ(event.kind, EventKind::kNone);
        } else {
            ASSERT_EQ(event.kind, EventKind::kOpenPicture);
            HandleEvent(event);
        }
        EXPECT_EQ(ReadStatusText().rfind(test.status_start, 0), 0u) << ReadStatusText();
        EXPECT_EQ(SourcePath.rfind(test.source_start, 0), 0u) << SourcePath;
        EXPECT_TRUE(messages_.empty());
    }
    // The pasted picture was loaded as it is: 30 x 50, drawn in its colour.
    PictureSize size;
    ASSERT_TRUE(ProbePictureFile(SourcePath, size).ok());
    EXPECT_EQ(size, (PictureSize{30, 50}));
    const Raster canvas = SlotRaster(kPreviewCanvas);
    EXPECT_EQ(canvas.Row(kCanvasCentreY)[kCanvasCentreX], MakeColour(200, 10, 30));
}

TEST_F(CommandTest, RecentPicturesKeepTheLastEightNewestFirstWithoutMissingFiles) {
    std::vector<std::string> pictures;
    for (int i = 0; i < 10; ++i) {
        pictures.push_back(MakeSolidPicture("p" + std::to_string(i) + ".bmp", 20, 20, kInk));
    }
    for (const std::string& picture : pictures) HandleEvent(Open(picture));
    HandleEvent(Open(pictures[5]));  // opened again: first, and listed once
    std::filesystem::remove(pictures[8]);

    std::vector<std::string> expected = {pictures[5], pictures[9], pictures[7], pictures[6],
                                         pictures[4], pictures[3], pictures[2]};
    EXPECT_EQ(RecentPictures(), expected);
    // The menu was made before p8 went; the list read at the next start leaves it out.
    CloseMainWindow();
    StartUp();
    EXPECT_EQ(RecentMenuPaths(), expected);
    EXPECT_TRUE(SourcePath.empty()) << "a start opens nothing by itself";
}

TEST_F(CommandTest, OptionsComeBackAtTheNextStartAndDefaultOptionsStillResets) {
    SetState(C::kOutputFormatBox, 1);
    SetState(C::kJpegQualityBox, 4);
    SetText(C::kSizePercentField, "55");
    SetState(C::kModeBox, 2);
    SetText(C::kFontSizeField, "12");
    SetText(C::kFixedCharField, "\xC3\xA9");  // é, one character in two bytes
    SetText(C::kSpacingXField, "7");
    SetText(C::kSpacingYField, "11");
    SetState(C::kOpenConvertedCheck, 0);
    SetState(C::kDeleteOnExitCheck, 0);
    InitialLoadDir = Path("");
    EXPECT_EQ(HandleEvent(Menu(M::kExitItem)), LoopStep::kExit);
    CloseMainWindow();
    InitialLoadDir.clear();

    StartUp();
    EXPECT_EQ(ReadState(C::kOutputFormatBox), 1);
    EXPECT_EQ(ReadState(C::kJpegQualityBox), 4);
    EXPECT_EQ(ReadText(C::kSizePercentField), "55");
    EXPECT_EQ(ReadState(C::kModeBox), 2);
    EXPECT_EQ(ReadText(C::kFontSizeField), "12");
    EXPECT_EQ(ReadText(C::kFixedCharField), "\xC3\xA9");
    EXPECT_EQ(ReadText(C::kSpacingXField), "7");
    EXPECT_EQ(ReadText(C::kSpacingYField), "11");
    EXPECT_EQ(ReadState(C::kOpenConvertedCheck), 0);
    EXPECT_EQ(ReadState(C::kDeleteOnExitCheck), 0);
    EXPECT_EQ(ReadCheckMark(M::kOpenConvertedItem), 0);
    EXPECT_EQ(ReadCheckMark(M::kDeleteOnExitItem), 0);
    EXPECT_EQ(InitialLoadDir, Path(""));
    // The enabled states follow the restored HTML format and mode 3.
    EXPECT_FALSE(ControlEnabled(C::kJpegQualityBox));
    EXPECT_FALSE(ControlEnabled(C::kSpacingXField));
    EXPECT_TRUE(ControlEnabled(C::kFixedCharField));
    EXPECT_EQ(PollEvent().kind, EventKind::kNone) << "a restore at start raises nothing";

    HandleEvent(Menu(M::kDefaultOptionsItem));
    EXPECT_EQ(ReadState(C::kOutputFormatBox), 3);
    EXPECT_EQ(ReadText(C::kSizePercentField), "30");
    EXPECT_EQ(ReadText(C::kFixedCharField), "W");
    EXPECT_EQ(ReadState(C::kDeleteOnExitCheck), 1);
}

TEST_F(CommandTest, StoredValuesNoControlCouldHoldAreIgnored) {
    WriteSettings({{"format", "9"},
                   {"jpeg_quality", "-1"},
                   {"size_percent", "1234"},
                   {"mode", "x"},
                   {"font_size", "9a"},
                   {"fixed_character", "WW"},
                   {"pitch_x", ""},
                   {"open_converted", "2"},
                   {"load_folder", "/no/such/folder/"}});
    CloseMainWindow();
    StartUp();
    EXPECT_EQ(ReadState(C::kOutputFormatBox), 3);
    EXPECT_EQ(ReadState(C::kJpegQualityBox), 7);
    EXPECT_EQ(ReadText(C::kSizePercentField), "30");
    EXPECT_EQ(ReadState(C::kModeBox), 0);
    EXPECT_EQ(ReadText(C::kFontSizeField), "9");
    EXPECT_EQ(ReadText(C::kFixedCharField), "W");
    // An empty field is a text the field can hold (the user may leave it so).
    EXPECT_EQ(ReadText(C::kSpacingXField), "");
    EXPECT_EQ(ReadState(C::kOpenConvertedCheck), 1);
    EXPECT_TRUE(InitialLoadDir.empty());
}

TEST_F(CommandTest, SaveAndRestoreConfigurationDoWhatTheirNamesSay) {
    SetText(C::kSizePercentField, "44");
    HandleEvent(Menu(M::kSaveConfigItem));
    EXPECT_EQ(ReadStatusText(), " Configuration saved. Ready.");
    SetText(C::kSizePercentField, "10");
    HandleEvent(Menu(M::kRestoreConfigItem));
    EXPECT_EQ(ReadText(C::kSizePercentField), "44");
    EXPECT_EQ(ReadStatusText(), " Configuration restored. Ready.");
    EXPECT_EQ(SettingsFilePath(),
              std::string(std::getenv("XDG_CONFIG_HOME")) + "/glyphcast/glyphcast.conf");
}

}  // namespace
}  // namespace glyphcast
