#include "cli/output_format.h"

#include <algorithm>

#include "base/text_rules.h"

namespace glyphcast {
namespace {

struct FormatName {
    const char* name;
    Format format;
};
constexpr FormatName kFormatNames[] = {
    {"text", Format::kText}, {"html", Format::kHtml}, {"bmp", Format::kBmp},
    {"jpg", Format::kJpeg},  {"png", Format::kPng},   {"ansi", Format::kAnsi},
};

// The format an output name implies when none is given; any other extension means text.
// -f takes these names too.
constexpr FormatName kFormatByExtension[] = {
    {"txt", Format::kText}, {"html", Format::kHtml}, {"htm", Format::kHtml}, {"bmp", Format::kBmp},
    {"jpg", Format::kJpeg}, {"jpeg", Format::kJpeg}, {"png", Format::kPng},
};

// Extensions of picture formats no writer here produces; a run would otherwise write text
// into such a name.
constexpr const char* kUnwritablePictureExtensions[] = {
    "gif", "tif", "tiff", "tga",  "webp", "ico",  "icns", "heic", "heif", "avif", "jxl", "jp2",
    "j2k", "jpx", "psd",  "xcf",  "pcx",  "ppm",  "pgm",  "pbm",  "pnm",  "pam",  "exr", "hdr",
    "dds", "svg", "qoi",  "jfif", "jpe",  "apng", "dib",  "wbmp", "xpm",  "xbm",
};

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
        if (std::find(choices.begin(), choices.end(), entry.name) == choices.end()) {
            choices.emplace_back(entry.name);
        }
    }
    return choices;
}

Format ResolveFormat(const CliSettings& settings, bool outputIsFolder) {
    if (!settings.format.empty()) {
        for (const FormatName& entry : kFormatNames) {
            if (settings.format == entry.name) return entry.format;
        }
        for (const FormatName& entry : kFormatByExtension) {
            if (settings.format == entry.name) return entry.format;
        }
    }
    if (settings.output != "-" && !outputIsFolder) {
        const std::string extension = Lowered(ExtensionPart(settings.output));
        for (const FormatName& entry : kFormatByExtension) {
            if (extension == entry.name) return entry.format;
        }
    }
    return Format::kText;
}

bool IsPictureFormat(Format format) {
    return format == Format::kBmp || format == Format::kJpeg || format == Format::kPng;
}

const char* FormatExtension(Format format) {
    switch (format) {
        case Format::kText:
            return "txt";
        case Format::kHtml:
            return "html";
        case Format::kBmp:
            return "bmp";
        case Format::kJpeg:
            return "jpg";
        case Format::kPng:
            return "png";
        case Format::kAnsi:
            return "ans";
    }
    return "txt";
}

std::optional<std::string> UnwritableOutputReason(const CliSettings& settings) {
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
