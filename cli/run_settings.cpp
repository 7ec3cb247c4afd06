#include "cli/run_settings.h"

#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "cli/terminal_output.h"
#include "convert/cell_matcher.h"
#include "convert/grid_size.h"
#include "convert/pending_matcher.h"
#include "render/glyph_font.h"
#include "render/shape_measure.h"

namespace glyphcast {
namespace {

double FormatCellAspect(const CliSettings& settings, OutputFormat format) {
    switch (format) {
        case OutputFormat::kText:
        case OutputFormat::kAnsi:
            return kTerminalCellAspect;
        case OutputFormat::kHtml:
            return kHtmlCellAspect;
        case OutputFormat::kBmp:
        case OutputFormat::kJpeg:
        case OutputFormat::kPng:
            // A pitch of 0 stacks every glyph on one spot and has no shape; square cells
            // keep the picture's own.
            if (settings.pitchX <= 0 || settings.pitchY <= 0) return 1.0;
            return static_cast<double>(settings.pitchX) / settings.pitchY;
    }
    return kTerminalCellAspect;
}

// Characters a terminal draws two columns wide (East Asian wide and full-width forms, most
// emoji); the rest take one.
bool IsDoubleWidth(const std::string& utf8) {
    if (utf8.empty()) return false;
    size_t pos = 0;
    const char32_t c = NextCodePoint(utf8, pos);
    const struct {
        char32_t first, last;
    } kWide[] = {
        {0x1100, 0x115F},   {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},
        {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},
        {0xFE30, 0xFE4F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x1F300, 0x1F64F},
        {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
    };
    for (const auto& range : kWide) {
        if (c >= range.first && c <= range.last) return true;
    }
    return false;
}

// The matcher of a run, measured once per process from the terminal face and kept: every
// picture of a batch asks for the same one. The first run that asks has it measured on a
// thread of its own while its picture decodes; later runs share what that thread makes.
std::shared_ptr<const PendingMatcher> MatcherFor(const CliSettings& settings) {
    static std::mutex guard;
    static std::map<std::pair<std::string, std::string>, PendingMatcher::Result> made;
    // Text is one byte per cell: the ASCII characters of --chars are the set, all of them
    // when it names none.
    std::string characters;
    for (char c : settings.cellCharacters) {
        if (IsPrintableAsciiSet(std::string_view(&c, 1)) &&
            characters.find(c) == std::string::npos) {
            characters += c;
        }
    }
    if (characters.empty()) characters = PrintableAscii();
    const CharacterChoice choice =
        settings.match == "tone" ? CharacterChoice::kTone : CharacterChoice::kShape;
    const std::lock_guard<std::mutex> lock(guard);
    PendingMatcher::Result& result = made[{settings.match, characters}];
    if (result.valid()) {
        return std::make_shared<const PendingMatcher>(result, kShapeSubColumns, kShapeSubRows);
    }
    auto pending = std::make_shared<const PendingMatcher>(
        [characters, choice]() -> std::shared_ptr<const CellMatcher> {
            GlyphShapes shapes;
            // Without a font to measure, the run keeps the ramp rather than failing.
            if (!MeasureTerminalShapes(characters, shapes)) return nullptr;
            return std::make_shared<const CellMatcher>(std::move(shapes), choice);
        },
        kShapeSubColumns, kShapeSubRows);
    result = pending->Shared();
    return pending;
}

}  // namespace

ColourDepth ColourDepthOf(const CliSettings& settings) {
    if (settings.colour == "always") {
        // Asked for in so many words: NO_COLOR and a dumb TERM do not turn it off.
        return ResolveColourDepth(ColourChoice::kAuto, [](const char* name) {
            const std::string value = ProcessEnvironment(name);
            const std::string_view variable = name;
            if (variable == "NO_COLOR" || (variable == "TERM" && value == "dumb"))
                return std::string();
            return value;
        });
    }
    return ResolveColourDepth(ParseColourChoice(settings.colour).value_or(ColourChoice::kAuto));
}

bool UsesColourCells(const CliSettings& settings, OutputFormat format) {
    if (settings.mode != ConversionMode::kColoured) return false;
    // A page gets the terminal's view when the converter sizes it; -s keeps the window's.
    if (format == OutputFormat::kHtml) {
        if (settings.cells != "auto") return settings.cells == "fgbg";
        return settings.fit || settings.columns > 0 || settings.rows > 0;
    }
    if (format != OutputFormat::kAnsi) return false;
    if (settings.cells != "auto") return settings.cells == "fgbg";
    // Fitted to the palette, fgbg cells came closer to the picture than coloured characters at
    // every depth.
    return ColourDepthOf(settings) != ColourDepth::kNone;
}

SampleSettings SamplingFor(const CliSettings& settings, OutputFormat format) {
    SampleSettings sampling;
    sampling.percentage = settings.sizePercent;
    sampling.invert = settings.invert;
    // Characters drawn on a dark terminal are light: the ramp is read the other way round.
    // Cells that carry their own background are fitted to the picture whatever the paper.
    // Text is monochrome whatever the mode.
    const bool readOnPaper =
        format == OutputFormat::kText ||
        (format == OutputFormat::kAnsi && settings.mode != ConversionMode::kFixedCharacter &&
         !UsesColourCells(settings, format));
    if (settings.darkPaper && readOnPaper) sampling.invert = !settings.invert;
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
        // A double-width character fills two terminal columns: half as many cells, each
        // twice as wide, keep the rows from wrapping.
        if (format == OutputFormat::kAnsi && settings.mode == ConversionMode::kFixedCharacter &&
            IsDoubleWidth(settings.fixedChar)) {
            request.cellAspect *= 2;
            if (request.columns > 0) request.columns = std::max(1, request.columns / 2);
        }
        sampling.characters = request;
    }
    // A size the converter chooses gets characters matched by shape (or tone); a run with
    // only the window's options writes the window's characters unless asked otherwise.
    const bool matched = sampling.characters || settings.matchGiven;
    if (matched && settings.match != "ramp") sampling.pendingMatcher = MatcherFor(settings);
    return sampling;
}

AsciiTarget TargetFor(const CliSettings& settings, OutputFormat format) {
    if (format == OutputFormat::kAnsi) return AsciiTarget::kAnsi;
    if (format == OutputFormat::kHtml) {
        return settings.htmlPage ? AsciiTarget::kHtmlPage : AsciiTarget::kHtml;
    }
    return AsciiTarget::kText;
}

DocumentSettings DocumentFor(const CliSettings& settings, OutputFormat format) {
    DocumentSettings document;
    document.sample = SamplingFor(settings, format);
    document.newline = settings.newline == "lf" ? Newline::kLf : Newline::kCrLf;
    // The converter loads where it runs, so rows can go out as they are decoded.
    document.rowByRow = true;
    if (format == OutputFormat::kAnsi) document.colours = ColourDepthOf(settings);
    document.colourCells = UsesColourCells(settings, format);
    if (!settings.pictureName.empty()) document.pageTitle = settings.pictureName;
    return document;
}

}  // namespace glyphcast
