/*
 * Recognises options written the way other converters spell them and answers with the equivalent
 * here. The arguments are scanned from left to right and the first match gives the whole answer.
 * Sizes in characters and a dark or light background are checked by their values, because those
 * options also exist here; the other spellings are looked up by exact name in a table.
 */
#include "cli/peer_hints.h"

#include <string_view>

namespace glyphcast {
namespace {

struct Hint {
    const char* spelling;  // the option as the other converters spell it, without "=VALUE"
    const char* here;      // what does it here
};

// Names are compared whole, so "--fg" and "--fg-only" do not shadow each other and the order of
// entries does not matter.
constexpr Hint kHints[] = {
    {"--colors", "colours are chosen with --color auto, always, never, 16, 256 or truecolor"},
    {"--color-depth", "the number of colours is --color 16, 256 or truecolor"},
    {"--colour", "colours are chosen with --color"},
    {"--symbols", "the characters to draw with are --chars \"...\""},
    {"--term-fit", "--fit fills the terminal"},
    {"--term-width", "-W sets the width; without -s the terminal's width is the default"},
    {"--term-height", "--fit fits the terminal's height"},
    {"--view-size", "--fit fills the terminal; -W and -H give a size"},
    {"--stretch", "-W and -H together give both sides"},
    {"--font-ratio", "the cell's width / height is --cell-aspect"},
    {"--fg-only", "--cells fg colours the characters only"},
    {"--bg", "--background lays transparency on a colour; --paper says the terminal's"},
    {"--fg", "the characters take the picture's colours (-m 2)"},
    {"--grayscale", "-m 1 writes monochrome characters"},
    {"--greyscale", "-m 1 writes monochrome characters"},
    {"--html", "-f html writes HTML (--html-page a whole document)"},
    {"--html-fill", "-f html with the default colour cells fills the page"},
    {"--fill", "the characters to draw with are --chars \"...\""},
    {"--dither", "colour cells are fitted to the picture without dithering"},
    {"--animate", "animated pictures give their first frame"},
    {"--work", "the converter chooses its own effort"},
    {"--flipx", "quarter turns are the window's; pictures come upright by their EXIF tag"},
    {"--flipy", "quarter turns are the window's; pictures come upright by their EXIF tag"},
};

// Accepts digits, one x or X, then digits: "80x40" passes, while "x40", "80x" and "80x40x2" do
// not.
bool IsSizeInCharacters(std::string_view value) {
    const size_t x = value.find_first_of("xX");
    if (x == std::string_view::npos || x == 0 || x + 1 >= value.size()) return false;
    for (size_t i = 0; i < value.size(); ++i) {
        if (i != x && (value[i] < '0' || value[i] > '9')) return false;
    }
    return true;
}

// Expects a value that IsSizeInCharacters accepted, since it splits at the x without checking:
// "80x40" becomes "-W 80 -H 40".
std::string SizeHint(std::string_view value) {
    const size_t x = value.find_first_of("xX");
    return "-s is a percentage of the picture; " + std::string(value) + " characters are -W " +
           std::string(value.substr(0, x)) + " -H " + std::string(value.substr(x + 1));
}

}  // namespace

std::string PeerHint(const std::vector<std::string>& arguments) {
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        // Whatever follows "--" is a file name, not an option.
        if (argument == "--") break;
        const size_t equals = argument.find('=');
        const std::string_view name = argument.substr(0, equals);
        // The value is the text after "=", or else the next argument, or empty at the end. The
        // index does not move on, so that next argument is also examined in its own turn.
        const std::string_view next =
            equals != std::string_view::npos
                ? argument.substr(equals + 1)
                : (i + 1 < arguments.size() ? std::string_view(arguments[i + 1]) : "");
        // --size and -s: a size in characters as the others write it.
        if (name == "--size" || name == "-s") {
            if (IsSizeInCharacters(next)) return SizeHint(next);
            // A value such as "50" is an ordinary percentage here, so the scan goes on to look for
            // another cause.
            continue;
        }
        // The value may be attached, as in "-s80x40". "--size" does not come this way, as its
        // second character is a dash.
        if (name.size() > 2 && name.substr(0, 2) == "-s" && IsSizeInCharacters(name.substr(2))) {
            return SizeHint(name.substr(2));
        }
        // Other values, such as a colour, are ordinary use of --background and get no hint.
        if (name == "--background" && (next == "dark" || next == "light")) {
            return "the terminal's background is --paper " + std::string(next);
        }
        for (const Hint& hint : kHints) {
            if (hint.here != nullptr && name == hint.spelling) {
                return std::string(hint.spelling) + " is not an option here: " + hint.here;
            }
        }
    }
    return {};
}

}  // namespace glyphcast
