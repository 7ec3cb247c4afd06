#include "cli/run_settings.h"

#include <unistd.h>

#include "cli/terminal_output.h"
#include "convert/grid_size.h"

namespace glyphcast {
namespace {

double FormatCellAspect(const CliSettings& settings, Format format) {
    switch (format) {
        case Format::kText:
        case Format::kAnsi:
            return kTerminalCellAspect;
        case Format::kHtml:
            return kHtmlCellAspect;
        case Format::kBmp:
        case Format::kJpeg:
        case Format::kPng:
            // A pitch of 0 stacks every glyph on one spot and has no shape; square cells
            // keep the picture's own.
            if (settings.pitchX <= 0 || settings.pitchY <= 0) return 1.0;
            return static_cast<double>(settings.pitchX) / settings.pitchY;
    }
    return kTerminalCellAspect;
}

}  // namespace

SampleSettings SamplingFor(const CliSettings& settings, Format format) {
    SampleSettings sampling;
    sampling.percentage = settings.sizePercent;
    sampling.invert = settings.invert;
    if (settings.fit || settings.columns > 0 || settings.rows > 0) {
        GridRequest request;
        request.cellAspect =
            settings.cellAspect > 0 ? settings.cellAspect : FormatCellAspect(settings, format);
        if (settings.fit) {
            const GridSize box = FitBox(STDOUT_FILENO);
            request.fit = true;
            request.columns = box.columns;
            request.rows = box.rows;
        } else {
            request.columns = settings.columns;
            request.rows = settings.rows;
        }
        sampling.characters = request;
    }
    return sampling;
}

AsciiTarget TargetFor(const CliSettings& settings, Format format) {
    if (format == Format::kAnsi) return AsciiTarget::kAnsi;
    if (format == Format::kHtml) {
        return settings.htmlPage ? AsciiTarget::kHtmlPage : AsciiTarget::kHtml;
    }
    return AsciiTarget::kText;
}

DocumentSettings DocumentFor(const CliSettings& settings, Format format) {
    DocumentSettings document;
    document.sample = SamplingFor(settings, format);
    document.newline = settings.newline == "lf" ? Newline::kLf : Newline::kCrLf;
    if (format == Format::kAnsi) {
        const std::optional<ColourChoice> choice = ParseColourChoice(settings.colour);
        document.colours = ResolveColourDepth(choice.value_or(ColourChoice::kAuto));
    }
    if (!settings.pictureName.empty()) document.pageTitle = settings.pictureName;
    return document;
}

}  // namespace glyphcast
