// Load Image, the preview canvas with its fit and quarter turns, and the output size label,
// driven through the window's dispatch with the requesters answered by the test.

#include <QCoreApplication>
#include <QLabel>
#include <QMetaObject>
#include <QPixmap>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/dispatch.h"
#include "app/load_image.h"
#include "app/preview_canvas.h"
#include "app/shared_values.h"
#include "app/slots.h"
#include "command_fixture.h"
#include "desktop/requester_patterns.h"
#include "image/codec_fixtures.h"

namespace glyphcast {
namespace {

using testing::CommandTest;
using C = ControlId;
using M = MenuItemId;

constexpr Colour kWhite = MakeColour(255, 255, 255);
constexpr Colour kBlack = MakeColour(0, 0, 0);
constexpr Colour kRed = MakeColour(255, 0, 0);
constexpr Colour kInk = MakeColour(20, 40, 160);

using testing::Control;
using testing::Menu;

Colour CanvasPixel(int x, int y) {
    const Raster canvas = SlotRaster(kPreviewCanvas);
    return canvas.Row(y)[x];
}

// The rectangle of the canvas interior that is not white: where the picture was drawn.
struct Box {
    int x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const Box&, const Box&) = default;
};
std::ostream& operator<<(std::ostream& out, const Box& box) {
    return out << box.width << " x " << box.height << " at (" << box.x << ", " << box.y << ")";
}
std::optional<Box> DrawnBox() {
    int left = kCanvasWidth, top = kCanvasHeight, right = -1, bottom = -1;
    for (int y = 1; y < kCanvasHeight - 1; ++y) {
        for (int x = 1; x < kCanvasWidth - 1; ++x) {
            if (CanvasPixel(x, y) == kWhite) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right < 0) return std::nullopt;
    return Box{left, top, right - left + 1, bottom - top + 1};
}

// The view shows exactly the canvas as it is now.
void ExpectViewShowsCanvas() {
    auto* view = qobject_cast<QLabel*>(ControlWidget(C::kPreviewView));
    ASSERT_NE(view, nullptr);
    const QImage shown = view->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), QSize(kCanvasWidth, kCanvasHeight));
    EXPECT_EQ(view->size(), QSize(kCanvasWidth, kCanvasHeight));
    int differing = 0;
    for (int y = 0; y < kCanvasHeight; ++y) {
        for (int x = 0; x < kCanvasWidth; ++x) {
            const QRgb rgb = shown.pixel(x, y);
            const Colour want = CanvasPixel(x, y);
            if (MakeColour(qRed(rgb), qGreen(rgb), qBlue(rgb)) != want) ++differing;
        }
    }
    EXPECT_EQ(differing, 0) << "pixels of the view that differ from PreviewCanvas";
}

void ExpectFrameIntact() {
    for (int x = 0; x < kCanvasWidth; ++x) {
        ASSERT_EQ(CanvasPixel(x, 0), kBlack) << "top row, x " << x;
        ASSERT_EQ(CanvasPixel(x, kCanvasHeight - 1), kBlack) << "bottom row, x " << x;
    }
    for (int y = 0; y < kCanvasHeight; ++y) {
        ASSERT_EQ(CanvasPixel(0, y), kBlack) << "left column, y " << y;
        ASSERT_EQ(CanvasPixel(kCanvasWidth - 1, y), kBlack) << "right column, y " << y;
    }
}

// ---- Load Image ----------------------------------------------------------------------------

TEST_F(CommandTest, LoadImageBringsTheWholeWindowUpToDate) {
    InitialLoadDir = Path("");
    const std::string path = MakeSolidPicture("cat.png", 100, 100, kInk);
    EXPECT_FALSE(MenuItemEnabled(M::kSaveTextItem));

    LoadThroughMenu(path);

    ASSERT_EQ(requesters_.size(), 1u);
    const RequesterCall& call = requesters_[0];
    EXPECT_FALSE(call.save);
    EXPECT_EQ(call.title, "Glyphcast v1.07  |  Load Image");
    EXPECT_EQ(call.initial_path, InitialLoadDir);
    EXPECT_EQ(call.patterns, kLoadPatterns);
    // "Alle Dateien", the last entry, is shown first.
    EXPECT_EQ(call.preselected,
              static_cast<int32_t>(ParseRequesterPatterns(kLoadPatterns).size()) - 1);

    EXPECT_EQ(SourcePath, path);
    EXPECT_EQ(ReadWindowTitle(), "Glyphcast v1.07 - cat.png" + CreditSuffix);
    EXPECT_EQ(ReadStatusText(), " Loaded 'cat.png'. Ready.");
    for (MenuItemId item : {M::kSaveTextItem, M::kSaveHtmlItem, M::kSaveImageItem}) {
        EXPECT_TRUE(MenuItemEnabled(item)) << static_cast<int>(item);
    }
    // A grid of 30 x 30 cells at pitches of 9: 29 x 9 + 11 wide, 29 x 9 + 14 high.
    EXPECT_EQ(ReadText(C::kOutputSizeLabel), "272px * 275px");
    EXPECT_EQ(ReadTextColour(C::kOutputSizeLabel), kBlack);
    EXPECT_EQ(DrawnBox(), (Box{196, 101, 99, 99}));
    EXPECT_EQ(CanvasPixel(245, 150), kInk);
    EXPECT_FALSE(SlotPresent(kWorkImage));
    EXPECT_TRUE(messages_.empty());
    ExpectFrameIntact();
    ExpectViewShowsCanvas();
}

TEST_F(CommandTest, ADamagedPictureLoadsAndTheStatusLineSaysWhereItsDamageStarts) {
    InitialLoadDir = Path("");
    std::vector<uint8_t> samples;
    for (int i = 0; i < 96 * 64 * 3; ++i) samples.push_back(static_cast<uint8_t>(i * 37 % 251));
    std::vector<uint8_t> cut = testing::EncodeJpeg({.width = 96, .height = 64, .samples = samples});
    cut.resize(cut.size() / 2);
    const std::string path = Path("cut.jpg");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(cut.data()), static_cast<std::streamsize>(cut.size()));

    LoadThroughMenu(path);

    EXPECT_EQ(SourcePath, path);
    EXPECT_EQ(ReadWindowTitle(), "Glyphcast v1.07 - cut.jpg" + CreditSuffix);
    const std::string status = ReadStatusText();
    const std::string loaded = " Loaded 'cut.jpg'. Ready. cut.jpg: damaged data after row ";
    ASSERT_EQ(status.substr(0, loaded.size()), loaded) << status;
    const std::string rest = "; the rest is black.";
    ASSERT_GT(status.size(), loaded.size() + rest.size());
    EXPECT_EQ(status.substr(status.size() - rest.size()), rest);
    const int row = std::stoi(status.substr(loaded.size()));
    EXPECT_GT(row, 0);
    EXPECT_LT(row, 64);
    EXPECT_TRUE(messages_.empty());
    // A clean picture loaded after it says nothing more than the usual.
    LoadThroughMenu(MakeSolidPicture("clean.png", 10, 10, kInk));
    EXPECT_EQ(ReadStatusText(), " Loaded 'clean.png'. Ready.");
}

// Sets an environment variable (or removes it, for nullptr) until the end of the scope.
class ScopedEnvironment {
  public:
    ScopedEnvironment(const char* name, const char* value) : name_(name) {
        const char* before = std::getenv(name);
        if (before != nullptr) before_ = before;
        had_ = before != nullptr;
        Set(value);
    }
    ~ScopedEnvironment() { Set(had_ ? before_.c_str() : nullptr); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    void Set(const char* value) {
        if (value != nullptr) {
            setenv(name_, value, 1);
        } else {
            unsetenv(name_);
        }
    }

  private:
    const char* name_;
    std::string before_;
    bool had_ = false;
};

TEST_F(CommandTest, InitialLoadFolderIsThePicturesFolderElseHome) {
    const std::string home = Path("home");
    ScopedEnvironment home_variable("HOME", home.c_str());
    ScopedEnvironment config_variable("XDG_CONFIG_HOME", nullptr);
    struct Case {
        const char* name;
        std::vector<std::string> folders;  // made under home
        std::string user_dirs;             // contents of ~/.config/user-dirs.dirs, if any
        std::string expected;              // under home
    };
    const std::vector<Case> cases = {
        {"no pictures folder", {}, "", "/"},
        {"~/Pictures", {"Pictures"}, "", "/Pictures/"},
        {"XDG folder", {"Pictures", "Bilder"}, "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", "/Bilder/"},
        {"XDG folder missing", {"Pictures"}, "XDG_PICTURES_DIR=\"$HOME/Fotos\"\n", "/Pictures/"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::filesystem::remove_all(home);
        std::filesystem::create_directories(home + "/.config");
        for (const std::string& folder : test.folders) {
            std::filesystem::create_directories(home + "/" + folder);
        }
        if (!test.user_dirs.empty()) {
            std::ofstream(home + "/.config/user-dirs.dirs") << test.user_dirs;
        }
        EXPECT_EQ(DefaultLoadDir(), home + test.expected);
    }
    // The requester opens there when nothing was chosen before.
    InitialLoadDir.clear();
    HandleEvent(Menu(M::kLoadImageItem));
    InitialLoadDir.clear();
    ASSERT_EQ(requesters_.size(), 1u);
    EXPECT_EQ(requesters_[0].initial_path, home + "/Pictures/");
}

TEST_F(CommandTest, FileThatCannotBeLoadedIsRefusedAndTheEarlierPictureStays) {
    const std::string good = MakeSolidPicture("good.bmp", 640, 480, kInk);
    std::ofstream(Path("junk.png")) << "this is not a picture at all";
    std::ofstream(Path("empty.bmp"));
    const std::vector<std::string> bad = {Path("junk.png"), Path("empty.bmp"), Path("missing.jpg")};

    LoadThroughMenu(good);
    const std::string title = ReadWindowTitle();
    const std::string label = ReadText(C::kOutputSizeLabel);
    const std::vector<Colour> canvas(
        SlotRaster(kPreviewCanvas).pixels,
        SlotRaster(kPreviewCanvas).pixels + kCanvasWidth * kCanvasHeight);
    for (const std::string& path : bad) {
        SCOPED_TRACE(path);
        messages_.clear();
        LoadThroughMenu(path);
        // The reason is the loader's own, read after the same failure.
        const Result<Picture> failed = LoadPicture(path);
        ASSERT_FALSE(failed);
        const std::string reason = failed.reason();
        ASSERT_FALSE(reason.empty());
        const std::string text = "Could not load '" +
                                 std::filesystem::path(path).filename().string() + "': " + reason +
                                 ".";
        ASSERT_EQ(messages_.size(), 1u);
        EXPECT_EQ(messages_[0].title, "Glyphcast v1.07  |  Load Image");
        EXPECT_EQ(messages_[0].text, text);
        EXPECT_EQ(ReadStatusText(), " " + text);
        EXPECT_EQ(SourcePath, good);
        EXPECT_EQ(ReadWindowTitle(), title);
        EXPECT_EQ(ReadText(C::kOutputSizeLabel), label);
        EXPECT_TRUE(std::equal(canvas.begin(), canvas.end(), SlotRaster(kPreviewCanvas).pixels));
        EXPECT_TRUE(MenuItemEnabled(M::kSaveImageItem));
    }
}

TEST_F(CommandTest, RequesterOpensInTheFolderOfTheLastPictureLoaded) {
    InitialLoadDir = Path("");
    std::filesystem::create_directories(Path("elsewhere"));
    LoadThroughMenu(MakeSolidPicture("elsewhere/far.bmp", 20, 20, kInk));
    std::ofstream(Path("junk.tga")) << "no";
    LoadThroughMenu(Path("junk.tga"));     // refused: not a picture, so not where pictures are
    HandleEvent(Menu(M::kLoadImageItem));  // cancelled

    ASSERT_EQ(requesters_.size(), 3u);
    EXPECT_EQ(requesters_[0].initial_path, Path(""));
    EXPECT_EQ(requesters_[1].initial_path, Path("elsewhere/"));
    EXPECT_EQ(requesters_[2].initial_path, Path("elsewhere/"));
}

TEST_F(CommandTest, FailedFirstLoadLeavesNothingLoaded) {
    std::ofstream(Path("junk.tga")) << "no";
    LoadThroughMenu(Path("junk.tga"));
    EXPECT_TRUE(SourcePath.empty());
    EXPECT_EQ(ReadWindowTitle(), "Glyphcast v1.07" + CreditSuffix);
    EXPECT_FALSE(MenuItemEnabled(M::kSaveTextItem));
    EXPECT_EQ(ReadText(C::kOutputSizeLabel), "0px * 0px");
    EXPECT_EQ(DrawnBox(), std::nullopt);
    ASSERT_EQ(messages_.size(), 1u);
}

TEST_F(CommandTest, CancelKeepsTheEarlierPictureInViewAndState) {
    const std::string shown = MakeSolidPicture("shown.bmp", 60, 40, kInk);
    LoadThroughMenu(shown);
    const std::string title = ReadWindowTitle();
    const std::string status = ReadStatusText();
    const std::optional<Box> box = DrawnBox();

    HandleEvent(Menu(M::kLoadImageItem));  // no answer queued: the requester is cancelled

    EXPECT_EQ(SourcePath, shown);
    EXPECT_EQ(ReadWindowTitle(), title);
    EXPECT_EQ(ReadStatusText(), status);
    EXPECT_EQ(DrawnBox(), box);
    EXPECT_TRUE(MenuItemEnabled(M::kSaveTextItem));
    EXPECT_TRUE(messages_.empty());
    // The picture on screen is the one the commands work on: the arrows turn it, and Convert
    // converts it.
    HandleEvent(Control(C::kRotateLeftButton));
    ASSERT_TRUE(box.has_value() && DrawnBox().has_value());
    EXPECT_EQ(DrawnBox()->width, box->height);
    EXPECT_EQ(DrawnBox()->height, box->width);
    SetState(C::kOutputFormatBox, 0);
    HandleEvent(Control(C::kConvertButton));
    EXPECT_TRUE(std::filesystem::exists("output.txt"));
    EXPECT_TRUE(messages_.empty());
}

// ---- Preview canvas ------------------------------------------------------------------------

TEST_F(CommandTest, BlankCanvasHasABlackFrameAroundAWhiteInterior) {
    ASSERT_TRUE(SlotPresent(kPreviewCanvas));
    EXPECT_EQ(SlotWidth(kPreviewCanvas), 490);
    EXPECT_EQ(SlotHeight(kPreviewCanvas), 300);
    const struct {
        int x, y;
        Colour colour;
    } pixels[] = {{0, 0, kBlack},     {489, 0, kBlack}, {0, 299, kBlack},
                  {489, 299, kBlack}, {1, 1, kWhite},   {488, 298, kWhite},
                  {245, 150, kWhite}, {488, 0, kBlack}, {0, 298, kBlack}};
    for (const auto& p : pixels) {
        EXPECT_EQ(CanvasPixel(p.x, p.y), p.colour) << "(" << p.x << ", " << p.y << ")";
    }
    ExpectFrameIntact();
    EXPECT_EQ(DrawnBox(), std::nullopt);
    ExpectViewShowsCanvas();
}

TEST_F(CommandTest, PicturesAreFittedAndCentredAsTheTableGives) {
    const struct {
        int width, height;
        Box shown;
    } cases[] = {
        {100, 100, {196, 101, 99, 99}}, {50, 50, {221, 126, 49, 49}},
        {487, 297, {2, 2, 486, 296}},   {488, 298, {3, 2, 485, 296}},
        {640, 480, {48, 2, 394, 296}},  {1000, 600, {2, 5, 486, 291}},
        {300, 2000, {223, 2, 44, 296}}, {3000, 100, {2, 142, 486, 16}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(std::to_string(test.width) + " x " + std::to_string(test.height));
        LoadThroughMenu(MakeSolidPicture("fit.bmp", test.width, test.height, kInk));
        EXPECT_EQ(DrawnBox(), test.shown);
        ExpectFrameIntact();
    }
    ExpectViewShowsCanvas();
}

TEST_F(CommandTest, UnreadableSourceLeavesTheInteriorWhiteOnATurn) {
    const std::string path = MakeSolidPicture("gone.bmp", 80, 60, kInk);
    LoadThroughMenu(path);
    ASSERT_TRUE(DrawnBox().has_value());
    std::filesystem::remove(path);
    HandleEvent(Control(C::kRotateRightButton));
    EXPECT_EQ(DrawnBox(), std::nullopt);
    EXPECT_FALSE(SlotPresent(kWorkImage));
    ExpectFrameIntact();
}

// A 3 x 2 picture with rows A B C and D E F.
constexpr Colour kA = MakeColour(10, 0, 0), kB = MakeColour(20, 0, 0), kC = MakeColour(30, 0, 0),
                 kD = MakeColour(40, 0, 0), kE = MakeColour(50, 0, 0), kF = MakeColour(60, 0, 0);

std::vector<std::vector<Colour>> WorkImageRows() {
    const Raster raster = SlotRaster(kWorkImage);
    std::vector<std::vector<Colour>> rows;
    for (int y = 0; y < raster.height; ++y) {
        rows.emplace_back(raster.Row(y), raster.Row(y) + raster.width);
    }
    return rows;
}

TEST_F(CommandTest, QuarterTurnsMoveEveryPixelOfThreeByTwo) {
    const std::string path = MakePicture("abc.bmp", 3, 2, [](int x, int y) {
        const Colour rows[2][3] = {{kA, kB, kC}, {kD, kE, kF}};
        return rows[y][x];
    });
    const struct {
        PreviewMode mode;
        std::vector<std::vector<Colour>> rows;
    } cases[] = {
        {PreviewMode::kAntiClockwise, {{kC, kF}, {kB, kE}, {kA, kD}}},
        {PreviewMode::kClockwise, {{kD, kA}, {kE, kB}, {kF, kC}}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(static_cast<int>(test.mode));
        ASSERT_TRUE(StoreLoaded(kWorkImage, LoadPicture(path)));
        TurnWorkImage(test.mode);
        EXPECT_EQ(WorkImageRows(), test.rows);
        // WorkImage holds the turn of the file's 24-bit picture: a new picture in the screen's
        // format.
        const Result<Picture> loaded = LoadPicture(path);
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->depth, 24);
        const Result<Picture> turned = TurnedPicture(loaded->View(), test.mode);
        ASSERT_TRUE(turned);
        EXPECT_TRUE(turned->screen_format);
        EXPECT_EQ(turned->depth, 32);
        const Raster held = SlotRaster(kWorkImage);
        ASSERT_EQ(held.width * held.height, turned->width() * turned->height());
        EXPECT_TRUE(
            std::equal(held.pixels, held.pixels + held.width * held.height, turned->View().pixels));
        FreeSlot(kWorkImage);
    }
}

// A 40 x 20 picture in four quadrants, so a turn shows where each corner went.
constexpr Colour kTopLeft = MakeColour(200, 0, 0), kTopRight = MakeColour(0, 200, 0),
                 kBottomLeft = MakeColour(0, 0, 200), kBottomRight = MakeColour(200, 200, 0);

// The colour in each corner of the drawn picture, two pixels in from its edges.
std::vector<Colour> DrawnCorners() {
    const std::optional<Box> box = DrawnBox();
    if (!box) return {};
    const int l = box->x + 2, t = box->y + 2, r = box->x + box->width - 3,
              b = box->y + box->height - 3;
    return {CanvasPixel(l, t), CanvasPixel(r, t), CanvasPixel(l, b), CanvasPixel(r, b)};
}

// The canvas as it is now, every pixel.
std::vector<Colour> CanvasPixels() {
    const Raster canvas = SlotRaster(kPreviewCanvas);
    return std::vector<Colour>(canvas.pixels, canvas.pixels + kCanvasWidth * kCanvasHeight);
}

// How many pixels of two canvases differ, and by how much at most in one channel.
std::string Difference(const std::vector<Colour>& a, const std::vector<Colour>& b) {
    int differing = 0;
    uint32_t most = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (a[i] == b[i]) continue;
        ++differing;
        for (int shift : {0, 8, 16}) {
            const int one = int((a[i] >> shift) & 0xFF), other = int((b[i] >> shift) & 0xFF);
            most = std::max<uint32_t>(most, uint32_t(std::abs(one - other)));
        }
    }
    return std::to_string(differing) + " pixels differ, by up to " + std::to_string(most);
}

// Each turn is made from the picture, turned by all the turns so far: nothing is lost from
// one turn to the next, a size refresh keeps the turn, and four turns either way give back
// the first preview exactly. Loading shows the new picture upright.
TEST_F(CommandTest, TurnsAreMadeFromThePictureAndFourGiveTheFirstPreview) {
    const std::string path = MakePicture("quad.bmp", 40, 20, [](int x, int y) {
        if (y < 10) return x < 20 ? kTopLeft : kTopRight;
        return x < 20 ? kBottomLeft : kBottomRight;
    });
    LoadThroughMenu(path);
    EXPECT_EQ(DrawnBox(), (Box{226, 141, 39, 19}));
    EXPECT_EQ(DrawnCorners(),
              (std::vector<Colour>{kTopLeft, kTopRight, kBottomLeft, kBottomRight}));
    const std::vector<Colour> first = CanvasPixels();

    // "<-" turns anti-clockwise: the top-right corner comes to the top left.
    HandleEvent(Control(C::kRotateLeftButton));
    EXPECT_EQ(DrawnBox(), (Box{236, 131, 19, 39}));
    EXPECT_EQ(DrawnCorners(),
              (std::vector<Colour>{kTopRight, kBottomRight, kTopLeft, kBottomLeft}));
    const std::vector<Colour> left = CanvasPixels();

    // A second "<-": upside down, at the picture's own fitted size, not a fit of the last
    // preview.
    HandleEvent(Control(C::kRotateLeftButton));
    EXPECT_EQ(DrawnBox(), (Box{226, 141, 39, 19}));
    EXPECT_EQ(DrawnCorners(),
              (std::vector<Colour>{kBottomRight, kBottomLeft, kTopRight, kTopLeft}));
    EXPECT_EQ(QuarterTurns, 2);

    // A size refresh keeps the turn; "->" then undoes one of the two.
    HandleEvent(Control(C::kSpacingXField));
    HandleEvent(Control(C::kRotateRightButton));
    EXPECT_TRUE(CanvasPixels() == left) << Difference(CanvasPixels(), left);
    HandleEvent(Control(C::kRotateRightButton));
    EXPECT_TRUE(CanvasPixels() == first) << Difference(CanvasPixels(), first);

    // Four turns either way come back to the first preview, pixel for pixel.
    for (ControlId button : {C::kRotateRightButton, C::kRotateLeftButton}) {
        for (int turn = 1; turn <= 4; ++turn) {
            HandleEvent(Control(button));
            EXPECT_EQ(DrawnBox(), turn % 2 == 0 ? (Box{226, 141, 39, 19}) : (Box{236, 131, 19, 39}))
                << turn;
        }
        EXPECT_TRUE(CanvasPixels() == first) << Difference(CanvasPixels(), first);
        EXPECT_EQ(QuarterTurns, 0);
    }

    // Loading after a turn shows the new file as stored.
    HandleEvent(Control(C::kRotateRightButton));
    LoadThroughMenu(path);
    EXPECT_EQ(QuarterTurns, 0);
    EXPECT_TRUE(CanvasPixels() == first) << Difference(CanvasPixels(), first);
    EXPECT_FALSE(SlotPresent(kWorkImage));
    ExpectFrameIntact();
    ExpectViewShowsCanvas();
}

// What the preview showed when it decoded the whole picture: fitted as loaded, and turned
// from the file and then fitted.
std::vector<Colour> WholePictureCanvas(const std::string& path, std::optional<PreviewMode> turn) {
    EXPECT_TRUE(StoreLoaded(kWorkImage, LoadPicture(path))) << LastLoadError();
    if (turn) TurnWorkImage(*turn);
    DrawFittedOnCanvas(kWorkImage);
    FreeSlot(kWorkImage);
    return CanvasPixels();
}

// The preview loads the picture straight at the size it shows it at; the canvas must be the
// very one the whole picture gave, on loading and on a first turn either way (which loads at
// the turned size and turns the small picture), for shapes that fit by height, by width, and
// to a side of 0 (drawn at its own size), and for a photo stored on its side.
TEST_F(CommandTest, PreviewLoadedAtItsShownSizeIsTheWholePictureFitted) {
    const auto photo = [](int x, int y) {
        const uint32_t ripple = static_cast<uint32_t>((x * 7 + y * 13) % 64);
        return MakeColour(static_cast<uint32_t>(x % 191) + ripple,
                          static_cast<uint32_t>(y % 191) + ripple,
                          static_cast<uint32_t>((x * y) % 255));
    };
    std::vector<std::string> pictures = {
        MakePicture("wide.bmp", 1300, 517, photo),
        MakePicture("tall.bmp", 301, 1003, photo),
        MakePicture("thin.bmp", 2, 900, photo),
    };
    testing::JpegSpec spec;
    spec.width = 777;
    spec.height = 401;
    for (int y = 0; y < spec.height; ++y) {
        for (int x = 0; x < spec.width; ++x) {
            const Colour c = photo(x, y);
            spec.samples.insert(spec.samples.end(),
                                {uint8_t(RedOf(c)), uint8_t(GreenOf(c)), uint8_t(BlueOf(c))});
        }
    }
    const std::vector<uint8_t> jpeg =
        testing::WithExifSegment(testing::EncodeJpeg(spec), testing::OrientationExif(6));
    pictures.push_back(Path("side.jpg"));
    std::ofstream(pictures.back(), std::ios::binary)
        .write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));

    for (const std::string& path : pictures) {
        SCOPED_TRACE(path);
        // The same steps on a fresh canvas each time: a picture fitted to a side of 0 is drawn
        // at its own size, over the frame, and the next drawing clears only the interior.
        DrawBlankCanvas();
        const std::vector<Colour> loaded = WholePictureCanvas(path, std::nullopt);
        const std::vector<Colour> left = WholePictureCanvas(path, PreviewMode::kAntiClockwise);
        const std::vector<Colour> right = WholePictureCanvas(path, PreviewMode::kClockwise);
        DrawBlankCanvas();
        LoadThroughMenu(path);
        EXPECT_TRUE(CanvasPixels() == loaded)
            << "the loaded preview differs: " << Difference(CanvasPixels(), loaded);
        HandleEvent(Control(C::kRotateLeftButton));
        EXPECT_TRUE(CanvasPixels() == left)
            << "the first turn anti-clockwise differs: " << Difference(CanvasPixels(), left);
        // Back upright (on a fresh canvas again), then one turn clockwise of the picture.
        DrawBlankCanvas();
        HandleEvent(Control(C::kRotateRightButton));
        EXPECT_TRUE(CanvasPixels() == loaded)
            << "upright again, the preview differs: " << Difference(CanvasPixels(), loaded);
        HandleEvent(Control(C::kRotateRightButton));
        EXPECT_TRUE(CanvasPixels() == right)
            << "the first turn clockwise differs: " << Difference(CanvasPixels(), right);
    }
    ExpectViewShowsCanvas();
}

// The picture is decoded while the window takes events: a call posted before the load or the
// turn runs before the new picture is drawn, and a close request made then waits for the loop
// instead of being lost or carried out in the middle.
TEST_F(CommandTest, WindowTakesEventsWhileAPictureLoadsOrTurns) {
    const std::string path =
        MakePicture("quad.bmp", 40, 20, [](int x, int) { return x < 20 ? kTopLeft : kTopRight; });
    std::vector<std::string> sources_seen;
    std::vector<std::optional<Box>> boxes_seen;
    const auto post_call = [&] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [&] {
                sources_seen.push_back(SourcePath);
                boxes_seen.push_back(DrawnBox());
                MainWindowWidget()->close();
            },
            Qt::QueuedConnection);
    };
    post_call();
    HandleEvent({EventKind::kOpenPicture, 0, path});
    EXPECT_EQ(SourcePath, path);
    EXPECT_EQ(PollEvent().kind, EventKind::kCloseEvent);
    post_call();
    HandleEvent(Control(C::kRotateLeftButton));
    EXPECT_EQ(DrawnBox(), (Box{236, 131, 19, 39}));
    EXPECT_EQ(PollEvent().kind, EventKind::kCloseEvent);
    // Seen during the load: nothing loaded yet; during the turn: the picture not yet turned.
    EXPECT_EQ(sources_seen, (std::vector<std::string>{"", path}));
    EXPECT_EQ(boxes_seen, (std::vector<std::optional<Box>>{std::nullopt, Box{226, 141, 39, 19}}));
    EXPECT_TRUE(MainWindowWidget()->isVisible());
}

// A photo stored lying on its side with an EXIF tag to turn it: the preview, the turns and
// the size label all see it upright, as every reader of the picture store does.
TEST_F(CommandTest, OrientationTaggedJpegIsShownAndMeasuredUpright) {
    // Stored 1000 x 500 in the four quadrant colours; orientation 6 shows row 0 on the right.
    testing::JpegSpec spec;
    spec.width = 1000;
    spec.height = 500;
    for (int y = 0; y < spec.height; ++y) {
        for (int x = 0; x < spec.width; ++x) {
            const Colour c =
                y < 250 ? (x < 500 ? kTopLeft : kTopRight) : (x < 500 ? kBottomLeft : kBottomRight);
            spec.samples.insert(spec.samples.end(),
                                {uint8_t(RedOf(c)), uint8_t(GreenOf(c)), uint8_t(BlueOf(c))});
        }
    }
    const std::string path = Path("portrait.jpg");
    const std::vector<uint8_t> bytes =
        testing::WithExifSegment(testing::EncodeJpeg(spec), testing::OrientationExif(6));
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));

    SetText(C::kSpacingXField, "7");
    SetText(C::kSpacingYField, "7");
    HandleEvent(PollEvent());
    LoadThroughMenu(path);
    // Upright 500 x 1000 at 30 %: 150 x 300 cells, 149 x 7 + 11 across, 299 x 7 + 14 down.
    EXPECT_EQ(ReadText(C::kOutputSizeLabel), "1054px * 2107px");
    const std::optional<Box> box = DrawnBox();
    ASSERT_TRUE(box.has_value());
    EXPECT_LT(box->width, box->height) << *box;
    const std::vector<Colour> seen = {kBottomLeft, kTopLeft, kBottomRight, kTopRight};
    const std::vector<Colour> corners = DrawnCorners();
    ASSERT_EQ(corners.size(), seen.size());
    for (size_t i = 0; i < seen.size(); ++i) {
        for (int shift : {0, 8, 16}) {
            EXPECT_NEAR(int((corners[i] >> shift) & 0xFF), int((seen[i] >> shift) & 0xFF), 8)
                << "corner " << i;
        }
    }
}

// ---- Output size label ---------------------------------------------------------------------

// The label shows the size the renderer gives the picture: (columns - 1) x pitch + 11 wide and
// (rows - 1) x pitch + 14 high, the grid being the picture scaled by the percentage (side div
// 100, times the percentage) or, where that gives 0, the picture as loaded.
TEST_F(CommandTest, OutputSizeLabelShowsTheSizeThePictureWillHave) {
    const struct {
        int width, height;
        const char* percent;
        const char* pitch_x;
        const char* pitch_y;
        const char* text;
        bool red;
    } cases[] = {
        {1000, 500, "30", "7", "7", "2104px * 1057px", false},
        {1000, 500, "999", "99", "99", "988922px * 494420px", true},
        {1000, 500, "30", "7", "7", "2104px * 1057px", false},  // black again after red
        {1000, 120, "91", "9", "9", "8192px * 824px", false},   // the limit itself is allowed
        {1000, 120, "92", "9", "9", "8282px * 833px", true},
        {120, 1000, "92", "9", "9", "830px * 8285px", true},  // either direction
        // A percentage of 0 (or an empty field) keeps the picture's own size: 1000 x 500 cells.
        {1000, 500, "0", "9", "9", "9002px * 4505px", true},
        {1000, 500, "", "9", "9", "9002px * 4505px", true},
        {1000, 500, "1", "9", "9", "92px * 50px", false},
        {1000, 500, "30", "", "9", "11px * 1355px", false},
        // A side under 100 pixels scales to 0, which keeps the loaded size in both directions.
        {99, 500, "30", "9", "9", "893px * 4505px", false},
        {299, 50, "100", "10", "10", "2991px * 504px", false},
    };
    std::string loaded;
    for (const auto& test : cases) {
        const std::string name =
            std::to_string(test.width) + "x" + std::to_string(test.height) + ".bmp";
        SCOPED_TRACE(name + " at " + test.percent + "%, pitches " + test.pitch_x + " and " +
                     test.pitch_y);
        if (loaded != name) {
            LoadThroughMenu(MakeSolidPicture(name, test.width, test.height, kInk));
            loaded = name;
        }
        SetText(C::kSizePercentField, test.percent);
        SetText(C::kSpacingXField, test.pitch_x);
        SetText(C::kSpacingYField, test.pitch_y);
        // Setting the texts raised the fields' events; only the last is delivered.
        const Event event = PollEvent();
        EXPECT_EQ(event, Control(C::kSpacingYField));
        HandleEvent(event);
        EXPECT_EQ(ReadText(C::kOutputSizeLabel), test.text);
        EXPECT_EQ(ReadTextColour(C::kOutputSizeLabel), test.red ? kRed : kBlack);
        EXPECT_EQ(OutputSizeAllowed(), !test.red);
        EXPECT_FALSE(SlotPresent(kWorkImage));
    }
}

// The percentage a refusal names: the number before " %." at its end, or -1.
int32_t NamedPercentage(const std::string& message) {
    const std::string lead = "Choose a size of at most ";
    const size_t at = message.rfind(lead);
    if (at == std::string::npos || !message.ends_with(" %.")) return -1;
    return std::stoi(message.substr(at + lead.size()));
}

TEST_F(CommandTest, RedLabelRefusesPicturesWithTheLargestSizeThatFitsButNotTextOrHtml) {
    LoadThroughMenu(MakeSolidPicture("big.bmp", 1000, 500, kInk));
    // Wide character distances turn the label red at a percentage whose text stays small.
    SetText(C::kSpacingXField, "99");
    SetText(C::kSizePercentField, "10");
    HandleEvent(Control(C::kSizePercentField));
    ASSERT_EQ(ReadTextColour(C::kOutputSizeLabel), kRed);

    const std::string convert_title = "Glyphcast v1.07  |  Convert to an Ascii!";
    for (int32_t format = 2; format <= 4; ++format) {
        SCOPED_TRACE(format);
        messages_.clear();
        SetState(C::kOutputFormatBox, format);
        HandleEvent(format == 3 ? Menu(M::kConvertItem) : Control(C::kConvertButton));
        ASSERT_EQ(messages_.size(), 1u);
        EXPECT_EQ(messages_[0].title, convert_title);
        EXPECT_EQ(ReadStatusText(), " " + messages_[0].text);
        EXPECT_EQ(messages_[0].text.find("--max-pixels"), std::string::npos);
    }
    const std::string refusal = messages_[0].text;
    const int32_t fits = NamedPercentage(refusal);
    ASSERT_GT(fits, 0) << refusal;
    ASSERT_LT(fits, 10);

    messages_.clear();
    HandleEvent(Menu(M::kSaveImageItem));
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].title, "Glyphcast v1.07  |  Save Ascii as an Image");
    EXPECT_EQ(messages_[0].text, refusal) << "the size, not a missing picture, is the reason";
    EXPECT_EQ(requesters_.size(), 1u) << "only the Load Image requester opened";
    for (const auto& entry : std::filesystem::directory_iterator(work_)) {
        EXPECT_EQ(entry.path().filename().string().rfind("output", 0), std::string::npos)
            << entry.path();
    }

    // Text and HTML have no pixels: the red label does not hold them back.
    messages_.clear();
    for (const auto& [format, name] : {std::pair{0, "output.txt"}, std::pair{1, "output.html"}}) {
        SetState(C::kOutputFormatBox, format);
        HandleEvent(Control(C::kConvertButton));
        EXPECT_TRUE(std::filesystem::exists(name)) << name;
        EXPECT_EQ(ReadStatusText().rfind(" Conversion of 'big.bmp' done in ", 0), 0u);
    }
    Answer(Path("red.txt"), 0);
    HandleEvent(Menu(M::kSaveTextItem));
    Answer(Path("red.html"), 0);
    HandleEvent(Menu(M::kSaveHtmlItem));
    EXPECT_TRUE(std::filesystem::exists(Path("red.txt")));
    EXPECT_TRUE(std::filesystem::exists(Path("red.html")));
    EXPECT_EQ(ReadStatusText(), " Saved 'red.html'. Ready.");
    EXPECT_TRUE(messages_.empty());

    // The size named is the largest that the label lets through.
    SetText(C::kSizePercentField, std::to_string(fits + 1));
    HandleEvent(Control(C::kSizePercentField));
    EXPECT_EQ(ReadTextColour(C::kOutputSizeLabel), kRed);
    SetText(C::kSizePercentField, std::to_string(fits));
    HandleEvent(Control(C::kSizePercentField));
    EXPECT_NE(ReadTextColour(C::kOutputSizeLabel), kRed);
    SetState(C::kOutputFormatBox, 4);
    HandleEvent(Control(C::kConvertButton));
    EXPECT_TRUE(std::filesystem::exists("output.png"));
    EXPECT_TRUE(messages_.empty());
}

}  // namespace
}  // namespace glyphcast
