// The three Save items: a save requester names the file (and, for pictures, the format),
// then the same run as Convert writes it.

#include <array>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/dispatch.h"
#include "app/shared_values.h"
#include "app/window_run_host.h"
#include "base/text_rules.h"
#include "convert/ascii_document.h"
#include "desktop/controls.h"
#include "desktop/services.h"
#include "render/image_writers.h"

namespace glyphcast {
namespace {

constexpr char kTextPatterns[] = "Text (*.TXT)|*.txt|Alle Dateien (*.*)|*.*";
constexpr char kHtmlPatterns[] = "HTML (*.HTM;*.HTML)|*.htm;*.html|Alle Dateien (*.*)|*.*";
constexpr char kImagePatterns[] =
    "BMP (*.BMP)|*.bmp|JPEG (*.JPG;*.JPEG)|*.jpg;*.jpeg|PNG (*.PNG)|*.png|Alle Dateien (*.*)|*.*";

// The writer of each pattern of the picture requester: the pattern chosen decides the format,
// not OutputFormatBox. "Alle Dateien" writes BMP.
struct PicturePattern {
    EncoderId encoder;
    const char* extension;
    bool uses_quality;
};
constexpr std::array<PicturePattern, 4> kPicturePatterns = {{
    {kBmpWriter, ".bmp", false},
    {kJpegEncoder, ".jpg", true},
    {kPngEncoder, ".png", false},
    {kBmpWriter, ".bmp", false},
}};
constexpr int32_t kIgnoredQuality = 7;

// Asks for the name; SavePath takes it, empty after a cancel. The requester adds each
// pattern's extension as the commands below do, so that it asks before replacing the file
// that will really be written.
RequesterResult AskForSavePath(const char* title_suffix, const char* default_name,
                               const char* patterns, int32_t preselected,
                               const std::vector<std::string>& extensions) {
    RequesterResult chosen =
        SaveRequester(CommandTitle(title_suffix), default_name, patterns, preselected, extensions);
    SavePath = chosen.path;
    return chosen;
}

// Text and HTML: the format's own pattern adds its extension to a name that has none; with
// "Alle Dateien" or an extension already typed, the name is used as it is.
void SaveAscii(const char* title_suffix, const char* default_name, const char* patterns,
               const char* extension, AsciiTarget target, ConversionMode mode) {
    const RequesterResult chosen =
        AskForSavePath(title_suffix, default_name, patterns, 0, {extension, ""});
    if (SavePath.empty()) return;  // cancelled: nothing is touched
    if (chosen.pattern == 0 && ExtensionPart(SavePath).empty()) SavePath += extension;
    if (RefuseOutputOverPicture(SavePath, title_suffix)) return;
    FinishSaveRun(RunAsciiDocument(SavePath, target, mode));
}

}  // namespace

void SaveAsciiAsText() {
    SaveAscii(kSaveTextTitle, "output.txt", kTextPatterns, ".txt", AsciiTarget::kText,
              ConversionMode::kMonochrome);
}

void SaveAsciiAsHtml() {
    SaveAscii(kSaveHtmlTitle, "output.html", kHtmlPatterns, ".html", AsciiTarget::kHtml,
              SelectedMode());
}

void SaveAsciiAsImage() {
    // The requester opens on the pattern of the format chosen in the window; for Text and
    // HTML that index is below 0 and the requester shows its first pattern.
    const int32_t preselected = ReadState(ControlId::kOutputFormatBox) - 2;
    std::vector<std::string> extensions;
    for (const PicturePattern& pattern : kPicturePatterns) extensions.push_back(pattern.extension);
    const RequesterResult chosen =
        AskForSavePath(kSaveImageTitle, "output", kImagePatterns, preselected, extensions);
    if (SavePath.empty()) return;  // cancelled: nothing is rendered or touched
    const size_t index = chosen.pattern >= 0 && chosen.pattern < 4
                             ? static_cast<size_t>(chosen.pattern)
                             : kPicturePatterns.size() - 1;
    const PicturePattern& pattern = kPicturePatterns[index];
    // The extension is added before the run, so its name is known when the run begins; a
    // name with any extension is used as typed, whatever the extension says.
    if (ExtensionPart(SavePath).empty()) SavePath += pattern.extension;
    if (RefuseOutputOverPicture(SavePath, kSaveImageTitle)) return;
    const int32_t quality = pattern.uses_quality ? SelectedQuality() : kIgnoredQuality;
    FinishSaveRun(RunGlyphPicture(SavePath, pattern.encoder, quality));
}

}  // namespace glyphcast
