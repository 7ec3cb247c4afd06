/*
 * Wraps the command line's --help to the reader's width. The width is settled first, from the
 * terminal, the environment or a fixed fallback, and handed to a formatter that overrides two of
 * CLI11's hooks, one for an option's row and one for the program's description. Both send their
 * text through the same word wrapper, so they break lines alike.
 */
#include "cli/help_layout.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "convert/ansi_colour.h"

namespace glyphcast {
namespace {

// Words of text in lines of at most width characters (a longer word has a line of its own);
// the text's own line breaks are kept.
std::vector<std::string> WrappedLines(const std::string& text, size_t width) {
    // Runs of spaces and leading indentation collapse to single spaces. An empty paragraph still
    // gives an empty line, while empty text gives no lines at all.
    std::vector<std::string> lines;
    std::istringstream paragraphs(text);
    std::string paragraph;
    while (std::getline(paragraphs, paragraph)) {
        std::istringstream words(paragraph);
        std::string word;
        std::string line;
        while (words >> word) {
            // UTF-8 continuation bytes take no column.
            auto columns = [](const std::string& s) {
                return static_cast<size_t>(std::count_if(s.begin(), s.end(), [](char c) {
                    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
                }));
            };
            // With width 10, "hello" and "world" need 5 + 1 + 5 = 11 columns, so the second word
            // starts a new line. The test for an empty line lets an overlong word through without
            // pushing a blank line first.
            if (!line.empty() && columns(line) + 1 + columns(word) > width) {
                lines.push_back(line);
                line.clear();
            }
            line += (line.empty() ? "" : " ") + word;
        }
        lines.push_back(line);
    }
    return lines;
}

class WrappingFormatter : public CLI::Formatter {
  public:
    explicit WrappingFormatter(size_t width) : width_(width) {}

    std::string make_option(const CLI::Option* option, bool positional) const override {
        const std::string name =
            "  " + make_option_name(option, positional) + make_option_opts(option);
        return Layout(name, make_option_desc(option));
    }

    std::string make_description(const CLI::App* app) const override {
        std::string text;
        for (const std::string& line : WrappedLines(app->get_description(), width_)) {
            text += line + "\n";
        }
        return text + "\n";
    }

  private:
    std::string Layout(const std::string& name, const std::string& description) const {
        const size_t column = get_column_width();
        std::string text = name;
        if (description.empty()) return text + "\n";
        // A name that reaches the description column keeps its line to itself, and the description
        // starts on the next one.
        if (name.size() >= column) {
            text += "\n" + std::string(column, ' ');
        } else {
            text += std::string(column - name.size(), ' ');
        }
        // Descriptions get at least 20 columns: width 80 with column 30 leaves 50, width 40 gives
        // 20. The comparison also keeps the unsigned subtraction from wrapping round.
        const size_t room = width_ > column + 20 ? width_ - column : 20;
        bool first = true;
        for (const std::string& line : WrappedLines(description, room)) {
            if (!first) text += "\n" + std::string(column, ' ');
            text += line;
            first = false;
        }
        return text + "\n";
    }

    size_t width_;
};

}  // namespace

std::shared_ptr<CLI::Formatter> WrappingHelpFormatter(size_t width) {
    return std::make_shared<WrappingFormatter>(width);
}

size_t HelpWidth() {
    struct winsize size {};
    // A terminal may report zero columns when its size is unknown; COLUMNS is consulted then too.
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return std::clamp<size_t>(size.ws_col, 40, 200);
    }
    const std::string columns = ProcessEnvironment("COLUMNS");
    // Digits only and at most four of them, so stoul cannot throw. "9999" becomes 200, "0" becomes
    // 40, and "12345" is ignored.
    if (!columns.empty() && columns.find_first_not_of("0123456789") == std::string::npos &&
        columns.size() < 5) {
        return std::clamp<size_t>(std::stoul(columns), 40, 200);
    }
    return 80;
}

}  // namespace glyphcast
