/*
 * Maps between format names, file extensions and the output formats. Two tables drive it: one
 * holds the formats' own names, the other the extensions that imply a format, and both the
 * accepted -f values and the lookup are built from them, so a new entry reaches both. A separate
 * list of extensions turns down picture names that would otherwise fall through to text.
 */
#include "cli/output_format.h"

#include <algorithm>

#include "base/text_rules.h"

namespace glyphcast {
namespace {

struct FormatName {
    const char* name;
    OutputFormat format;
};
// "ansi" stands only in this table, so an output name never implies it; it has to be asked for
// with -f.
constexpr FormatName kFormatNames[] = {
    {"text", OutputFormat::kText}, {"html", OutputFormat::kHtml}, {"bmp", OutputFormat::kBmp},
    {"jpg", OutputFormat::kJpeg},  {"png", OutputFormat::kPng},   {"ansi", OutputFormat::kAnsi},
};

// The format an output name implies when none is given; any other extension means text.
// -f takes these names too.
constexpr FormatName kFormatByExtension[] = {
    {"txt", OutputFormat::kText}, {"html", OutputFormat::kHtml}, {"htm", OutputFormat::kHtml},
    {"bmp", OutputFormat::kBmp},  {"jpg", OutputFormat::kJpeg},  {"jpeg", OutputFormat::kJpeg},
    {"png", OutputFormat::kPng},
};

// Extensions of picture formats no writer here produces; a run would otherwise write text
// into such a name.
constexpr const char* kUnwritablePictureExtensions[] = {
    "gif", "tif", "tiff", "tga",  "webp", "ico",  "icns", "heic", "heif", "avif", "jxl", "jp2",
    "j2k", "jpx", "psd",  "xcf",  "pcx",  "ppm",  "pgm",  "pbm",  "pnm",  "pam",  "exr", "hdr",
    "dds", "svg", "qoi",  "jfif", "jpe",  "apng", "dib",  "wbmp", "xpm",  "xbm",
};

// Changes ASCII letters only, whatever the locale; other bytes, such as those of UTF-8 characters,
// stay as they are.
std::string Lowered(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

}  // namespace

std::vector<std::string> FormatChoices() {
    std::vector<std::string> choices;
    for (const FormatName& entry : kFormatNames) choices.emplace_back(entry.name);
    for (const FormatName& entry : kFormatByExtension) {
        // html, bmp, jpg and png are in both tables and are listed once; txt, htm and jpeg are
        // added after the formats' names.
        if (std::find(choices.begin(), choices.end(), entry.name) == choices.end()) {
            choices.emplace_back(entry.name);
        }
    }
    return choices;
}

// An explicit format is matched as written, without lowering its case. One found in neither table
// falls through to the output's extension.
OutputFormat ResolveFormat(const CliSettings& settings, bool outputIsFolder) {
    if (!settings.format.empty()) {
        for (const FormatName& entry : kFormatNames) {
            if (settings.format == entry.name) return entry.format;
        }
        for (const FormatName& entry : kFormatByExtension) {
            if (settings.format == entry.name) return entry.format;
        }
    }
    // Standard output and folders carry no extension to go by. For a file, "a.JPG" is lowered to
    // "jpg" and gives JPEG, while "a.log" or a name without an extension ends as text.
    if (settings.output != "-" && !outputIsFolder) {
        const std::string extension = Lowered(ExtensionPart(settings.output));
        for (const FormatName& entry : kFormatByExtension) {
            if (extension == entry.name) return entry.format;
        }
    }
    return OutputFormat::kText;
}

const char* FormatExtension(OutputFormat format) {
    switch (format) {
        case OutputFormat::kText:
            return "txt";
        case OutputFormat::kHtml:
            return "html";
        case OutputFormat::kBmp:
            return "bmp";
        case OutputFormat::kJpeg:
            return "jpg";
        case OutputFormat::kPng:
            return "png";
        case OutputFormat::kAnsi:
            return "ans";
    }
    // Reached only by a value outside the enumerators; the switch has no default, so compilers can
    // warn when a new format lacks a case.
    return "txt";
}

std::optional<std::string> UnwritableOutputReason(const CliSettings& settings) {
    // An explicit format wins over the name: with -f text, an output called "a.gif" is accepted
    // and holds text.
    if (!settings.format.empty() || settings.output == "-") return std::nullopt;
    const std::string extension = Lowered(ExtensionPart(settings.output));
    for (const char* unwritable : kUnwritablePictureExtensions) {
        if (extension == unwritable) {
            return "cannot write ." + extension +
                   " pictures; the formats written are text (.txt), HTML (.html), and "
                   "pictures as BMP (.bmp), JPEG (.jpg) or PNG (.png)";
        }
    }
    return std::nullopt;
}

}  // namespace glyphcast
