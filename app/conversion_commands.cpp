// The Convert command for each output format: a run into the fixed name of the format in the
// working directory, ended by the completion (or failure) status line.

#include <array>
#include <optional>

#include "app/commands.h"
#include "app/dispatch.h"
#include "app/window_run_host.h"
#include "convert/ascii_document.h"
#include "convert/conversion_kinds.h"
#include "desktop/controls.h"
#include "render/image_writers.h"

namespace glyphcast {
namespace {

// The picture formats OutputFormatBox offers. The BMP and PNG writers ignore the
// quality; JPEG takes the one selected in JpegQualityBox.
struct PictureFormat {
    OutputFormat format;
    const char* fixed_name;
    EncoderId encoder;
    bool uses_quality;
};
constexpr std::array<PictureFormat, 3> kPictureFormats = {{
    {OutputFormat::kBmp, "output.bmp", kBmpWriter, false},
    {OutputFormat::kJpeg, "output.jpg", kJpegEncoder, true},
    {OutputFormat::kPng, "output.png", kPngEncoder, false},
}};
constexpr int32_t kIgnoredQuality = 7;

constexpr char kTextOutput[] = "output.txt";
constexpr char kHtmlOutput[] = "output.html";

}  // namespace

void ConvertToText() {
    if (RefuseOutputOverPicture(kTextOutput, kConvertTitle)) return;
    // Text is always monochrome, whatever ModeBox shows.
    FinishFixedRun(RunAsciiDocument(kTextOutput, AsciiTarget::kText, ConversionMode::kMonochrome),
                   kTextOutput);
}

void ConvertToHtml() {
    if (RefuseOutputOverPicture(kHtmlOutput, kConvertTitle)) return;
    FinishFixedRun(RunAsciiDocument(kHtmlOutput, AsciiTarget::kHtml, SelectedMode()), kHtmlOutput);
}

void ConvertToImage() {
    const std::optional<OutputFormat> format =
        FormatFromBoxIndex(ReadState(ControlId::kOutputFormatBox));
    for (const PictureFormat& picture : kPictureFormats) {
        if (picture.format != format) continue;
        if (RefuseOutputOverPicture(picture.fixed_name, kConvertTitle)) return;
        const int32_t quality = picture.uses_quality ? SelectedQuality() : kIgnoredQuality;
        FinishFixedRun(RunGlyphPicture(picture.fixed_name, picture.encoder, quality),
                       picture.fixed_name);
        return;
    }
}

}  // namespace glyphcast
