#include "cli/command_line.h"

#include <CLI/CLI.hpp>
#include <cstdint>
#include <iostream>
#include <optional>
#include <string>

#include "base/utf8.h"
#include "cli/cli_messages.h"
#include "cli/help_layout.h"
#include "cli/output_format.h"
#include "cli/peer_hints.h"
#include "convert/glyph_shapes.h"
#include "image/picture_load.h"
#include "image/transparency.h"
#include "render/font_configuration.h"
#include "render/glyph_font.h"

namespace glyphcast {
namespace {

constexpr char kUsageLine[] = "Usage: glyphcast-cli [OPTIONS] PICTURE...";

// Why a -c value is not one whole character, or "" when it is (or is empty, which mode 3
// allows). Each malformed byte would otherwise become a replacement character of its own.
std::string FixedCharacterFault(const std::string& utf8) {
    if (utf8.empty()) return {};
    size_t pos = 0;
    const char32_t code = NextCodePoint(utf8, pos);
    if (code == kReplacementCharacter && utf8.compare(0, pos, "\xEF\xBF\xBD") != 0) {
        return "must be one whole character in UTF-8, which these bytes are not";
    }
    if (pos != utf8.size()) return "must be one character, not several";
    return {};
}

// A --background value: "white", "black" or "#RRGGBB" (either case), as a Colour.
std::optional<Colour> BackgroundColour(const std::string& text) {
    std::string lowered = text;
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (lowered == "white") return MakeColour(255, 255, 255);
    if (lowered == "black") return MakeColour(0, 0, 0);
    if (lowered.size() != 7 || lowered[0] != '#') return std::nullopt;
    uint32_t rgb = 0;
    for (size_t i = 1; i < lowered.size(); ++i) {
        const char c = lowered[i];
        if (c >= '0' && c <= '9') {
            rgb = rgb * 16 + static_cast<uint32_t>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            rgb = rgb * 16 + static_cast<uint32_t>(c - 'a' + 10);
        } else {
            return std::nullopt;
        }
    }
    return MakeColour(rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

// Checked before the range, so that "-s abc" says what is wrong with it.
const CLI::Validator kWholeNumber(
    [](std::string& value) -> std::string {
        size_t digits = value.find_first_not_of("+-") == 1 ? 1 : 0;
        if (value.size() > digits &&
            value.find_first_not_of("0123456789", digits) == std::string::npos) {
            return {};
        }
        return "a whole number is needed, not '" + value + "'";
    },
    "");

void AddOptions(CLI::App& app, CliSettings& settings) {
    app.set_version_flag("-V,--version", std::string("glyphcast ") + GLYPHCAST_VERSION_TEXT,
                         "Print the version and exit");
    app.add_option("PICTURE", settings.pictures,
                   "The pictures to convert (BMP, GIF, JPEG, PNG, Targa, TIFF, WebP); - reads "
                   "one from standard input")
        ->required();
    app.add_option("-o,--output", settings.output,
                   "Output file; - is standard output (pictures refuse a terminal); a folder "
                   "(a name ending in /, or an existing folder) receives one file per picture, "
                   "named after it. Every output gets the same art: without -s the size and "
                   "characters are the converter's")
        ->capture_default_str();
    app.add_option("-j,--jobs", settings.jobs,
                   "Pictures converted at a time when there are several (default: one per core)")
        ->check(kWholeNumber)
        ->check(CLI::Range(1, 64));
    app.add_option("-f,--format", settings.format,
                   "Output format; by default from the output's extension (.txt, .html/.htm, "
                   ".bmp, .jpg/.jpeg, .png), otherwise text; ansi is characters coloured for a "
                   "terminal (the default when standard output is one and no output, format or "
                   "-s is given, or when --color asks for colours on standard output)")
        ->check(CLI::IsMember(FormatChoices()));
    CLI::Option* size =
        app.add_option("-s,--size", settings.sizePercent,
                       "Size in percent of the picture, with the window's ten-character ramp "
                       "and CRLF line ends: the window's bytes. Without -s the converter "
                       "chooses: the terminal's size (standard output's, else the controlling "
                       "terminal's columns, else COLUMNS, else 80 columns), characters matched "
                       "by shape, LF, for every output")
            ->check(kWholeNumber)
            ->check(CLI::Range(0, 999))
            ->capture_default_str();
    CLI::Option* width =
        app.add_option("-W,--width", settings.columns,
                       "Width in characters; the height follows from the picture's shape and the "
                       "cell's unless -H is given")
            ->check(kWholeNumber)
            ->check(CLI::Range(1, kMaxSide));
    CLI::Option* height =
        app.add_option("-H,--height", settings.rows,
                       "Height in characters (rows); the width follows unless -W is given")
            ->check(kWholeNumber)
            ->check(CLI::Range(1, kMaxSide));
    app.add_option("--cell-aspect", settings.cellAspect,
                   "Width / height of one character cell, for -W, -H and --fit (default 0.5 "
                   "for text and ansi, 1 for HTML, pitch-x / pitch-y for pictures)")
        ->check(CLI::Range(0.01, 100.0));
    CLI::Option* fit = app.add_flag(
        "--fit", settings.fit,
        "The largest size that fits the terminal: its columns and its rows less one (from "
        "standard output's terminal, else the controlling terminal, else COLUMNS and LINES, "
        "else 80 x 24); the default on standard output's terminal");
    size->excludes(width)->excludes(height)->excludes(fit);
    fit->excludes(width)->excludes(height);
    app.add_option("-m,--mode", settings.mode,
                   "1 monochrome, 2 coloured characters, 3 one fixed character in colour "
                   "(text output is always 1; ansi defaults to 2)")
        ->check(kWholeNumber)
        ->check(CLI::Range(1, 3))
        ->capture_default_str();
    app.add_option("-q,--quality", settings.quality, "JPEG quality, 10 x this in libjpeg terms")
        ->check(kWholeNumber)
        ->check(CLI::Range(0, 10))
        ->capture_default_str();
    app.add_option("--font-size", settings.fontSize, "Font size of the glyphs and the HTML page")
        ->check(kWholeNumber)
        ->check(CLI::Range(0, 99))
        ->capture_default_str();
    app.add_option("--pitch-x", settings.pitchX, "Horizontal glyph pitch in pixels")
        ->check(kWholeNumber)
        ->check(CLI::Range(0, 99))
        ->capture_default_str();
    app.add_option("--pitch-y", settings.pitchY, "Vertical glyph pitch in pixels")
        ->check(kWholeNumber)
        ->check(CLI::Range(0, 99))
        ->capture_default_str();
    app.add_option("-c,--char", settings.fixedChar,
                   "The character of mode 3 (one character, may be empty)")
        ->check(CLI::Validator(
            [](std::string& value) -> std::string { return FixedCharacterFault(value); }, "CHAR"))
        ->capture_default_str();
    app.add_option("--dpi", settings.dpi, "Dots per inch the font size is taken at")
        ->check(kWholeNumber)
        ->check(CLI::Range(1, 2400))
        ->capture_default_str();
    app.add_option("--background", settings.background,
                   "Lay pictures with transparency on this colour (white, black or #RRGGBB); "
                   "without it, runs without -s lay them on the paper (the terminal's background "
                   "for text and ansi when known; else white, and black for ansi), -s runs keep "
                   "the stored colour")
        ->check(CLI::Validator(
            [](std::string& value) -> std::string {
                return BackgroundColour(value) ? std::string() : "must be white, black or #RRGGBB";
            },
            "COLOR"));
    app.add_option("--color", settings.colour,
                   "Colours of ansi output: auto (coloured on a terminal only: none when "
                   "NO_COLOR is set, truecolor when COLORTERM says so, 256 when TERM names 256 "
                   "colours, else 16), always (auto's depth, also in a pipe or a file, whatever "
                   "NO_COLOR says), never or none, 16, 256 or truecolor; any but auto, never and "
                   "none makes standard output ansi wherever it goes")
        ->check(CLI::IsMember({"auto", "always", "never", "none", "16", "256", "truecolor"}))
        ->capture_default_str();
    app.add_flag("--invert", settings.invert,
                 "Read brightness v as 255 - v: light characters for a dark background (ansi "
                 "output on dark paper is read so already; --invert turns that back)");
    app.add_option("--paper", settings.paper,
                   "The terminal's background, which text and ansi output without -s are drawn "
                   "for: dark, light, or auto (ask the controlling terminal when the answer "
                   "matters, else COLORFGBG, else light for text and dark for ansi)")
        ->check(CLI::IsMember({"auto", "dark", "light"}))
        ->capture_default_str();
    app.add_option("--cells", settings.cells,
                   "Cells of ansi and HTML in mode 2: fgbg (a character with its own foreground "
                   "and background colour, fitted together from the palette; HTML as spans), "
                   "fg (characters coloured on the paper), or auto (fgbg, but fg for HTML "
                   "with -s)")
        ->check(CLI::IsMember({"auto", "fg", "fgbg"}))
        ->capture_default_str();
    app.add_option("--chars", settings.cellCharacters,
                   "The characters fgbg cells choose from, and of them the ASCII ones that "
                   "--match shape or tone chooses from (default: the blank and the visible "
                   "ASCII characters), such as block elements \" \u2580\u2584\u2588\u258C\u2590\"")
        ->check(CLI::Validator(
            [](std::string& value) -> std::string {
                return CharactersOf(value).empty() ? "no character to draw with" : "";
            },
            "CHARS"));
    app.add_option("--match", settings.match,
                   "How characters are chosen: shape (the glyph nearest to each cell's shape, "
                   "the default without -s), tone (brightness only) or ramp (the window's ten "
                   "characters); runs sized by -s keep the window's ramp unless this or --chars "
                   "is given")
        ->check(CLI::IsMember({"shape", "tone", "ramp"}))
        ->capture_default_str();
    app.add_option("--font", settings.fontPattern,
                   "fontconfig pattern of the glyphs of pictures, such as \"DejaVu Sans "
                   "Mono:bold\" (the size comes from --font-size)")
        ->check(CLI::Validator(
            [](std::string& value) -> std::string {
                if (const Outcome fonts = FontConfigurationUsable(); !fonts) {
                    return fonts.reason() + "; no font can be looked up";
                }
                if (!IsFontPattern(value)) return "not a fontconfig pattern: '" + value + "'";
                if (!NamesKnownFamily(value)) {
                    return "no font family matches '" + value +
                           "' (fc-list : family lists those installed)";
                }
                return std::string();
            },
            "PATTERN"))
        ->capture_default_str();
    app.add_option("--newline", settings.newline,
                   "Line end of text and HTML: lf or crlf (default: lf, and crlf with -s)")
        ->check(CLI::IsMember({"lf", "crlf"}));
    app.add_flag("--html-page", settings.htmlPage,
                 "Write HTML as a complete HTML5 document with CSS colours (implies HTML when "
                 "no other format is chosen)");
    app.add_option("--max-pixels", settings.maxPixels,
                   "Refuse pictures of more pixels than this (width x height)")
        ->check(kWholeNumber)
        ->check(CLI::Range(uint64_t{1}, uint64_t{kMaxSide} * kMaxSide))
        ->capture_default_str();
    app.add_option("--max-memory", settings.maxMemory,
                   "Refuse pictures whose decoding needs more megabytes than this beyond the "
                   "picture (a progressive JPEG's coefficients, a TIFF strip)")
        ->check(kWholeNumber)
        ->check(CLI::Range(uint64_t{1}, uint64_t{1} << 40))
        ->capture_default_str();
    app.add_option("--max-work", settings.maxWork,
                   "Refuse pictures whose decoding inflates more megabytes of data than this (a "
                   "PNG's rows, a compressed TIFF's strips)")
        ->check(kWholeNumber)
        ->check(CLI::Range(uint64_t{1}, uint64_t{1} << 40))
        ->capture_default_str();
}

}  // namespace

std::optional<int> ParseCommandLine(int argc, char** argv, CliSettings& settings) {
    CLI::App app{
        "Turns pictures into ASCII art: plain text, an HTML page of coloured "
        "characters, or a BMP, JPEG or PNG picture of glyphs.",
        kProgramName};
    app.formatter(WrappingHelpFormatter(HelpWidth()));
    AddOptions(app, settings);
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& request) {  // --help or --version
        return app.exit(request);
    } catch (const CLI::ParseError& error) {
        const std::string hint = PeerHint(std::vector<std::string>(argv + 1, argv + argc));
        return UsageError(error.what(), hint);
    }
    if (settings.colour == "never") settings.colour = "none";
    // Every picture of the run, in this process or a child, is loaded onto it.
    if (!settings.background.empty()) SetLoadBackground(BackgroundColour(settings.background));
    settings.outputGiven = app.count("--output") > 0;
    settings.modeGiven = app.count("--mode") > 0;
    settings.percentGiven = app.count("--size") > 0;
    settings.newlineGiven = app.count("--newline") > 0;
    settings.matchGiven = app.count("--match") > 0 || app.count("--chars") > 0;
    return std::nullopt;
}

int UsageError(const std::string& message, const std::string& hint) {
    std::cerr << kProgramName << ": " << Escaped(message) << '\n';
    if (!hint.empty()) std::cerr << kProgramName << ": " << hint << '\n';
    std::cerr << kUsageLine << '\n' << "Run '" << kProgramName << " --help' for the options.\n";
    return kExitUsage;
}

}  // namespace glyphcast
