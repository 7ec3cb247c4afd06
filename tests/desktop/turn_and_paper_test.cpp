// What the window writes follows what its preview shows: a turned preview gives turned output
// in every format, the very bytes the converter writes for a copy turned by another program;
// and transparent parts lie on white paper in the preview and in every output.

#include <QLabel>
#include <QPixmap>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/dispatch.h"
#include "app/preview_canvas.h"
#include "app/shared_values.h"
#include "command_fixture.h"
#include "desktop/services.h"
#include "image/codec_fixtures.h"

namespace glyphcast {
namespace {

using testing::CommandTest;
using C = ControlId;

const char kCli[] = GLYPHCAST_BINARY_DIR "/cli/glyphcast-cli";

using testing::Control;

std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

bool HaveImageMagick() {
    return std::system("command -v convert >/dev/null 2>&1") == 0;
}

// Colour and brightness change in both directions and differ in every corner, so any turn
// the wrong way, or a mirror, changes the output.
Colour Uneven(int x, int y) {
    return MakeColour(static_cast<uint32_t>(x * 255 / 339), static_cast<uint32_t>(y * 255 / 209),
                      static_cast<uint32_t>((x * 3 + y * 7) % 256));
}

class TurnedOutputTest : public CommandTest {
  protected:
    // What the converter writes for the file at picture with the window's settings.
    std::string ConverterOutput(const std::string& picture, const std::string& format,
                                const std::string& name) {
        const std::string out = Path(name);
        const std::string command =
            std::string(kCli) + " " + Quoted(picture) + " -o " + Quoted(out) + " -f " + format +
            " -s " + ReadText(C::kSizePercentField) + " -m " +
            std::to_string(ReadState(C::kModeBox) + 1) + " -q " +
            std::to_string(ReadState(C::kJpegQualityBox)) + " --font-size " +
            ReadText(C::kFontSizeField) + " --pitch-x " + ReadText(C::kSpacingXField) +
            " --pitch-y " + ReadText(C::kSpacingYField) + " --dpi " + std::to_string(ScreenDpiY());
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return ReadFile(out);
    }
};

TEST_F(TurnedOutputTest, TurnedPreviewWritesWhatTheConverterWritesForATurnedCopy) {
    if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick's convert is not installed";
    ASSERT_TRUE(std::filesystem::exists(kCli)) << "build glyphcast-cli first";
    const std::string picture = MakePicture("pic.bmp", 340, 210, Uneven);
    LoadThroughMenu(picture);
    ASSERT_EQ(SourcePath, picture);
    SetText(C::kSizePercentField, "40");
    HandleEvent(Control(C::kSizePercentField));
    const std::string upright_label = ReadText(C::kOutputSizeLabel);

    const struct {
        std::vector<ControlId> presses;
        int degrees;  // clockwise, as ImageMagick's -rotate takes them
    } turns[] = {
        {{C::kRotateRightButton}, 90},
        {{C::kRotateRightButton, C::kRotateRightButton}, 180},
        {{C::kRotateLeftButton}, 270},
    };
    const struct {
        int32_t format;
        int32_t mode;
        const char* cli_format;
        const char* fixed_name;
    } formats[] = {
        {0, 0, "text", "output.txt"},
        {1, 1, "html", "output.html"},
        {2, 2, "bmp", "output.bmp"},
        {4, 1, "png", "output.png"},
    };
    for (const auto& turn : turns) {
        SCOPED_TRACE(turn.degrees);
        LoadThroughMenu(picture);  // upright again
        for (ControlId button : turn.presses) HandleEvent(Control(button));
        const std::string copy = Path("turned" + std::to_string(turn.degrees) + ".png");
        const std::string command = "convert " + Quoted(picture) + " -rotate " +
                                    std::to_string(turn.degrees) + " PNG24:" + Quoted(copy);
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        // The size label measures the picture as it will be written.
        if (turn.degrees != 180) {
            EXPECT_NE(ReadText(C::kOutputSizeLabel), upright_label);
        }
        for (const auto& format : formats) {
            SCOPED_TRACE(format.cli_format);
            SetState(C::kOutputFormatBox, format.format);
            SetState(C::kModeBox, format.mode);
            HandleEvent(Control(C::kConvertButton));
            const std::string written = ReadFile(format.fixed_name);
            ASSERT_FALSE(written.empty()) << ReadStatusText();
            EXPECT_TRUE(written == ConverterOutput(copy, format.cli_format, "expected"))
                << "the window's turned output differs from the converter's";
            EXPECT_TRUE(written != ConverterOutput(picture, format.cli_format, "upright"));
        }
    }
    // Four turns give back the upright picture's output.
    LoadThroughMenu(picture);
    for (int i = 0; i < 4; ++i) HandleEvent(Control(C::kRotateLeftButton));
    EXPECT_EQ(ReadText(C::kOutputSizeLabel), upright_label);
    SetState(C::kOutputFormatBox, 1);
    HandleEvent(Control(C::kConvertButton));
    EXPECT_EQ(ReadFile("output.html"), ConverterOutput(picture, "html", "upright.html"));
}

// A transparent "Hi" on nothing: the colour stored under its transparent pixels is black, and
// must not show.
std::string WriteTransparentHi(const std::string& path, int width, int height) {
    testing::PngSpec spec;
    spec.width = width;
    spec.height = height;
    spec.colour_type = 6;  // RGBA
    for (int y = 0; y < height; ++y) {
        std::vector<uint8_t> row;
        for (int x = 0; x < width; ++x) {
            // The letters' strokes: an H on the left, an i on the right, in opaque blue.
            const bool h = (x >= 10 && x < 20) || (x >= 40 && x < 50) ||
                           (y >= height / 2 - 5 && y < height / 2 + 5 && x >= 10 && x < 50);
            const bool i = x >= 70 && x < 80 && (y < 20 || y >= 30);
            const bool ink = (h || i) && y >= 10 && y < height - 10;
            row.insert(row.end(), {0, 0, uint8_t(ink ? 200 : 0), uint8_t(ink ? 255 : 0)});
        }
        spec.rows.push_back(row);
    }
    const std::vector<uint8_t> bytes = testing::EncodePng(spec);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

TEST_F(TurnedOutputTest, TransparentPartsLieOnWhiteInThePreviewAndEveryOutput) {
    ASSERT_TRUE(std::filesystem::exists(kCli)) << "build glyphcast-cli first";
    const std::string picture = WriteTransparentHi(Path("hi.png"), 100, 100);
    LoadThroughMenu(picture);
    ASSERT_EQ(SourcePath, picture);
    // The 99 x 99 preview sits at (196, 101): a point between the letters is white paper, a
    // point on the H's stem is the letter's blue.
    const Raster canvas = SlotRaster(kPreviewCanvas);
    EXPECT_EQ(canvas.Row(101 + 50)[196 + 60], MakeColour(255, 255, 255)) << "between the letters";
    EXPECT_EQ(canvas.Row(101 + 3)[196 + 3], MakeColour(255, 255, 255)) << "the corner";
    EXPECT_EQ(canvas.Row(101 + 30)[196 + 14], MakeColour(0, 0, 200)) << "the H";

    // Every format: the window's bytes are the converter's (the converter lays such pictures
    // on white too), and the HTML cells of the transparent parts are white.
    SetText(C::kSizePercentField, "100");
    const struct {
        int32_t format;
        const char* cli_format;
        const char* fixed_name;
    } formats[] = {{0, "text", "output.txt"}, {1, "html", "output.html"}, {4, "png", "output.png"}};
    SetState(C::kModeBox, 1);
    for (const auto& format : formats) {
        SCOPED_TRACE(format.cli_format);
        SetState(C::kOutputFormatBox, format.format);
        HandleEvent(Control(C::kConvertButton));
        EXPECT_TRUE(ReadFile(format.fixed_name) ==
                    ConverterOutput(picture, format.cli_format, "expected"));
    }
    const std::string html = ReadFile("output.html");
    EXPECT_NE(html.find("color='#FFFFFF'"), std::string::npos);
    EXPECT_EQ(html.find("color='#000000'>"), std::string::npos) << "a black cell shows";
    // Text: the empty parts are the lightest character, not the darkest.
    const std::string text = ReadFile("output.txt");
    EXPECT_EQ(text.substr(0, 5), ".....");
}

}  // namespace
}  // namespace glyphcast

namespace glyphcast {
namespace {

// On a screen of two device pixels per pixel the preview shows the picture in device pixels:
// a picture of one-pixel stripes fitted to half its size is seen stripe for stripe, not as
// grey; PreviewCanvas itself and the view's size in pixels stay as they are.
TEST_F(CommandTest, PreviewIsDrawnInDevicePixelsOnAScreenOfTwo) {
    const std::string path = MakePicture("stripes.bmp", 973, 593, [](int x, int) {
        return x % 2 == 0 ? MakeColour(0, 0, 0) : MakeColour(255, 255, 255);
    });
    LoadThroughMenu(path);
    const Raster canvas = SlotRaster(kPreviewCanvas);
    const std::vector<Colour> plain(canvas.pixels, canvas.pixels + kCanvasWidth * kCanvasHeight);

    SetDevicePixelRatioForTesting(2.0);
    LoadThroughMenu(path);
    HandleEvent({EventKind::kControlEvent, static_cast<int32_t>(C::kRotateRightButton)});
    HandleEvent({EventKind::kControlEvent, static_cast<int32_t>(C::kRotateLeftButton)});
    SetDevicePixelRatioForTesting(0);

    auto* view = qobject_cast<QLabel*>(ControlWidget(C::kPreviewView));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->size(), QSize(kCanvasWidth, kCanvasHeight));
    const QPixmap shown = view->pixmap();
    EXPECT_EQ(shown.devicePixelRatio(), 2.0);
    const QImage image = shown.toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(image.size(), QSize(2 * kCanvasWidth, 2 * kCanvasHeight));
    // The 486 x 296 picture at (2, 2) is 972 x 592 device pixels at (4, 4): its own stripes.
    int stripes = 0;
    for (int x = 100; x < 140; ++x) {
        const int here = qRed(image.pixel(x, 300));
        const int next = qRed(image.pixel(x + 1, 300));
        if ((here < 40 && next > 215) || (here > 215 && next < 40)) ++stripes;
    }
    EXPECT_EQ(stripes, 40) << "the stripes are blurred";
    EXPECT_EQ(qRed(image.pixel(0, 0)), 0) << "the frame";
    EXPECT_EQ(qRed(image.pixel(1, 1)), 0) << "the frame, two device pixels wide";
    EXPECT_EQ(qRed(image.pixel(2, 2)), 255) << "the white interior";
    // The canvas in pixels is what it was at one device pixel per pixel, near enough: made from
    // the sharp picture instead of the file, by the same area average.
    const Raster after = SlotRaster(kPreviewCanvas);
    int far_off = 0;
    for (int i = 0; i < kCanvasWidth * kCanvasHeight; ++i) {
        for (int shift : {0, 8, 16}) {
            if (std::abs(int((after.pixels[i] >> shift) & 0xFF) -
                         int((plain[size_t(i)] >> shift) & 0xFF)) > 2) {
                ++far_off;
            }
        }
    }
    EXPECT_EQ(far_off, 0);
}

}  // namespace
}  // namespace glyphcast
