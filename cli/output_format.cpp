#include "cli/output_format.h"

#include "base/text_rules.h"

namespace glyphcast {
namespace {

struct FormatName {
    const char* name;
    Format format;
};
constexpr FormatName kFormatNames[] = {
    {"text", Format::kText}, {"html", Format::kHtml}, {"bmp", Format::kBmp},
    {"jpg", Format::kJpeg},  {"png", Format::kPng},
};

// The format an output name implies when none is given; any other extension means text.
constexpr FormatName kFormatByExtension[] = {
    {"txt", Format::kText}, {"html", Format::kHtml}, {"htm", Format::kHtml}, {"bmp", Format::kBmp},
    {"jpg", Format::kJpeg}, {"jpeg", Format::kJpeg}, {"png", Format::kPng},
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
    return choices;
}

Format ResolveFormat(const CliSettings& settings) {
    if (!settings.format.empty()) {
        for (const FormatName& entry : kFormatNames) {
            if (settings.format == entry.name) return entry.format;
        }
    }
    if (settings.output != "-") {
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

}  // namespace glyphcast
