/*
 * Turns the argument list into filled settings. Options are bound to fields of CliSettings, so an
 * absent option leaves the field's initial value, and parsing overwrites the others in place.
 * Validators refuse a value by returning a text, which CLI11 raises as a parse error and
 * ParseCommandLine passes to UsageError for the exit status. After a successful parse the
 * background colour goes to the picture loader, and the options whose mere presence matters are
 * recorded, since a field's value alone cannot show whether it was typed.
 */
#include "cli/command_line.h"

#include <CLI/CLI.hpp>
#include <cstdint>
#include <iostream>
#include <optional>
#include <string>

#include "base/utf8.h"
#include "cli/cli_messages.h"
#include "cli/output_format.h"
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
    // An empty value is accepted here, before NextCodePoint is asked to read a character that does
    // not exist.
    if (utf8.empty()) return {};
    size_t pos = 0;
    const char32_t code = NextCodePoint(utf8, pos);
    // A replacement character is a fault only when it stands for bad bytes. The user may also type
    // U+FFFD itself, whose encoding is EF BF BD, so the bytes just consumed are compared with
    // that.
    if (code == kReplacementCharacter && utf8.compare(0, pos, "\xEF\xBF\xBD") != 0) {
        return "must be one whole character in UTF-8, which these bytes are not";
    }
    // The decoder leaves pos behind the first code point, so anything left over is a second one:
    // "WW" stops at 1 of 2 bytes. A letter followed by a separate combining accent counts as
    // several too.
    if (pos != utf8.size()) return "must be one character, not several";
    return {};
}

// A --background value: "white", "black" or "#RRGGBB" (either case), as a Colour.
std::optional<Colour> BackgroundColour(const std::string& text) {
    std::string lowered = text;
    // Lowered by hand for ASCII letters, so the result does not depend on the locale and the digit
    // loop below needs just one range of letters.
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (lowered == "white") return MakeColour(255, 255, 255);
    if (lowered == "black") return MakeColour(0, 0, 0);
    // Exactly six digits must follow the #, so the short form #FFF is refused. The fixed length
    // also keeps the value within 24 bits.
    if (lowered.size() != 7 || lowered[0] != '#') return std::nullopt;
    uint32_t rgb = 0;
    // Each digit shifts the earlier ones up by four bits: #FF8000 ends as 0xFF8000, which splits
    // into 255, 128 and 0 below.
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
        // The search gives 1 only when exactly one sign leads, and the digits then start at index
        // 1. For "--5" it gives 2, so the start stays 0 and the first sign fails the digit test.
        size_t digits = value.find_first_not_of("+-") == 1 ? 1 : 0;
        // The size test refuses an empty value. "-5" passes as a whole number and is left to the
        // range check that follows.
        if (value.size() > digits &&
            value.find_first_not_of("0123456789", digits) == std::string::npos) {
            return {};
        }
        return "a whole number is needed, not '" + value + "'";
    },
    "");

// The app keeps references to the fields of settings, so settings must outlive the parse.
// Validators run on values that were typed, not on defaults, which lets a field start at a value
// its own option would refuse.
void AddOptions(CLI::App& app, CliSettings& settings) {
    app.set_version_flag("-V,--version", std::string("glyphcast ") + GLYPHCAST_VERSION_TEXT,
                         "Print the version and exit");
    // A name without dashes makes this positional, and the vector takes as many pictures as are
    // given. Giving none is a parse error.
    app.add_option("PICTURE", settings.pictures,
                   "The pictures to convert (BMP, GIF, JPEG, PNG, Targa, TIFF, WebP); - reads "
                   "one from standard input")
        ->required();
    // capture_default_str copies the field's present value into the help, so a default is written
    // once, in CliSettings, and must be in place before this call.
    app.add_option("-o,--output", settings.output,
                   "Output file; - is standard output (pictures refuse a terminal); a folder "
                   "(a name ending in /, or an existing folder) receives one file per picture, "
                   "named after it")
        ->capture_default_str();
    // The field starts at 0, meaning one per core. The range begins at 1, so 0 cannot be typed,
    // and no default is captured because the help text explains it in words.
    app.add_option("-j,--jobs", settings.jobs,
                   "Pictures converted at a time when there are several (default: one per core)")
        ->check(kWholeNumber)
        ->check(CLI::Range(1, 64));
    app.add_option("-f,--format", settings.format,
                   "Output format; by default from the output's extension (.txt, .html/.htm, "
                   ".bmp, .jpg/.jpeg, .png), otherwise text; ansi is characters coloured for a "
                   "terminal (the default when standard output is one and no output, format or "
                   "size is given)")
        ->check(CLI::IsMember(FormatChoices()));
    CLI::Option* size =
        app.add_option("-s,--size", settings.sizePercent, "Size in percent of the picture")
            ->check(kWholeNumber)
            ->check(CLI::Range(0, 999))
            ->capture_default_str();
    // The lower bound of 1, here and for the height, reserves 0 for "not given".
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
    // The field's 0, for the format's own shape, lies outside the range, so a typed value cannot
    // be mistaken for it.
    app.add_option("--cell-aspect", settings.cellAspect,
                   "Width / height of one character cell, for -W, -H and --fit (default 0.5 "
                   "for text and ansi, 1 for HTML, pitch-x / pitch-y for pictures)")
        ->check(CLI::Range(0.01, 100.0));
    CLI::Option* fit = app.add_flag(
        "--fit", settings.fit,
        "The largest size that fits the terminal: its columns and its rows less one (from "
        "standard output's terminal, else COLUMNS and LINES, else 80 x 24)");
    // A run is sized in one way: by percentage, by width and height, or by the terminal. Width and
    // height do not exclude each other, as giving both fixes both sides. CLI11 applies an
    // exclusion in both directions, so each pair is named once.
    size->excludes(width)->excludes(height)->excludes(fit);
    fit->excludes(width)->excludes(height);
    // CLI11 turns the number into the enumeration without checking it against the enumerators, so
    // the range is what confines it to the three modes.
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
                   "without it, runs sized in characters and ansi output lay them on the paper "
                   "(white, or the terminal's background), percentage runs keep the stored "
                   "colour")
        ->check(CLI::Validator(
            [](std::string& value) -> std::string {
                // The same function converts the text after the parse, so a value accepted here is
                // certain to give a colour there.
                return BackgroundColour(value) ? std::string() : "must be white, black or #RRGGBB";
            },
            "COLOR"));
    app.add_option("--color", settings.colour,
                   "Colours of ansi output: auto (none when NO_COLOR is set, truecolor when "
                   "COLORTERM says so, 256 when TERM names 256 colours, else 16), none, 16, "
                   "256 or truecolor")
        ->check(CLI::IsMember({"auto", "none", "16", "256", "truecolor"}))
        ->capture_default_str();
    app.add_flag("--invert", settings.invert,
                 "Read brightness v as 255 - v: light characters for a dark background (ansi "
                 "output on dark paper is read so already; --invert turns that back)");
    app.add_option("--paper", settings.paper,
                   "The terminal's background for ansi output: dark, light, or auto (ask the "
                   "terminal, else COLORFGBG, else dark)")
        ->check(CLI::IsMember({"auto", "dark", "light"}))
        ->capture_default_str();
    app.add_option("--cells", settings.cells,
                   "ansi cells in mode 2: fgbg (a character with its own foreground and "
                   "background colour, fitted together; the default with 256 colours or "
                   "truecolor), fg (characters coloured on the terminal's background; the "
                   "default with 16), or auto")
        ->check(CLI::IsMember({"auto", "fg", "fgbg"}))
        ->capture_default_str();
    app.add_option("--chars", settings.cellCharacters,
                   "The characters fgbg cells choose from, and of them the ASCII ones that "
                   "--match shape or tone chooses from (default: the blank and the visible "
                   "ASCII characters), such as block elements \" \u2580\u2584\u2588\u258C\u2590\"")
        ->check(CLI::Validator(
            [](std::string& value) -> std::string {
                // CharactersOf splits the value into characters; a value that yields none is
                // refused here, before any picture is read.
                return CharactersOf(value).empty() ? "no character to draw with" : "";
            },
            "CHARS"));
    app.add_option("--match", settings.match,
                   "How characters are chosen: shape (the glyph nearest to each cell's shape, "
                   "the default for -W, -H, --fit and the terminal), tone (brightness only) or "
                   "ramp (the window's ten characters); runs sized by -s alone keep the "
                   "window's ramp unless this or --chars is given")
        ->check(CLI::IsMember({"shape", "tone", "ramp"}))
        ->capture_default_str();
    app.add_option("--font", settings.fontPattern,
                   "fontconfig pattern of the glyphs of pictures, such as \"DejaVu Sans "
                   "Mono:bold\" (the size comes from --font-size)")
        ->check(CLI::Validator(
            [](std::string& value) -> std::string {
                // Asked first, because the two lookups below go through fontconfig, and without a
                // usable configuration they would blame the pattern for it. The built-in pattern
                // is not checked here, so ConvertToPicture makes this test again for runs without
                // --font.
                if (const Outcome fonts = FontConfigurationUsable(); !fonts) {
                    return fonts.reason() + "; no font can be looked up";
                }
                // Syntax comes before the family lookup, so a malformed pattern is reported as
                // such and not as an unknown family.
                if (!IsFontPattern(value)) return "not a fontconfig pattern: '" + value + "'";
                if (!NamesKnownFamily(value)) {
                    return "no font family matches '" + value +
                           "' (fc-list : family lists those installed)";
                }
                return std::string();
            },
            "PATTERN"))
        ->capture_default_str();
    app.add_option("--newline", settings.newline, "Line end of text and HTML: lf or crlf")
        ->check(CLI::IsMember({"lf", "crlf"}))
        ->capture_default_str();
    app.add_flag("--html-page", settings.htmlPage,
                 "Write HTML as a complete HTML5 document with CSS colours (implies HTML when "
                 "no other format is chosen)");
    // The first factor is widened to 64 bits before the multiplication, so the square of kMaxSide
    // is not computed in a narrower type.
    app.add_option("--max-pixels", settings.maxPixels,
                   "Refuse pictures of more pixels than this (width x height)")
        ->check(kWholeNumber)
        ->check(CLI::Range(uint64_t{1}, uint64_t{kMaxSide} * kMaxSide))
        ->capture_default_str();
    // The upper bound of 2^40 megabytes is about 1.1 x 10^18 bytes, which still fits in 64 bits
    // once multiplied by a million.
    app.add_option("--max-memory", settings.maxMemory,
                   "Refuse pictures whose decoding needs more megabytes than this beyond the "
                   "picture (a progressive JPEG's coefficients, a TIFF strip)")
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
    AddOptions(app, settings);
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& request) {  // --help or --version
        // Success derives from ParseError, so it must be caught first; otherwise a request for
        // help would be reported as a usage error. exit prints the requested text and returns 0.
        return app.exit(request);
    } catch (const CLI::ParseError& error) {
        // CLI11's exit would return a status of its own for each kind of error; going through
        // UsageError makes them all kExitUsage.
        return UsageError(error.what());
    }
    // Every picture of the run, in this process or a child, is loaded onto it.
    if (!settings.background.empty()) SetLoadBackground(BackgroundColour(settings.background));
    // Counts are meaningful only after the parse. They tell "-s 30" from no -s at all, though
    // sizePercent is 30 in both cases.
    settings.outputGiven = app.count("--output") > 0;
    settings.modeGiven = app.count("--mode") > 0;
    settings.percentGiven = app.count("--size") > 0;
    settings.newlineGiven = app.count("--newline") > 0;
    // Either option counts as a choice of how characters are matched, which takes a run sized by
    // percentage off the ramp.
    settings.matchGiven = app.count("--match") > 0 || app.count("--chars") > 0;
    return std::nullopt;
}

int UsageError(const std::string& message) {
    // The message can quote an argument as it was typed, control characters included, so it is
    // escaped before it reaches the terminal.
    std::cerr << kProgramName << ": " << Escaped(message) << '\n'
              << kUsageLine << '\n'
              << "Run '" << kProgramName << " --help' for the options.\n";
    return kExitUsage;
}

}  // namespace glyphcast
