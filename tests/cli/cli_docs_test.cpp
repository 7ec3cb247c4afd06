// The manual page and the bash completion against the converter's own --help: every option
// the converter takes must be documented and completed, and the page must format cleanly.

#include <stdio.h>

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "convert/convert_test_support.h"

namespace glyphcast {
namespace {

const std::string kCli = std::string(GLYPHCAST_BINARY_DIR) + "/cli/glyphcast-cli";
const std::string kManPage = std::string(GLYPHCAST_SOURCE_DIR) + "/cli/glyphcast-cli.1";
const std::string kCompletion = std::string(GLYPHCAST_SOURCE_DIR) + "/cli/glyphcast-cli.bash";

// Returns the command's standard output only; errors are caught just where the command itself
// redirects them. The exit status is dropped and a failed start gives "", so callers have to check
// for an empty result themselves.
std::string Output(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
        ::pclose(pipe);
    }
    return out;
}

// The option names --help lists at the start of its lines: "  -o,--output TEXT ...".
std::set<std::string> HelpOptions() {
    const std::string help = Output(kCli + " --help");
    std::set<std::string> names;
    // Exactly two blanks and then a hyphen: description lines indented further do not match.
    const std::regex line(R"((^|\n)  (-[^ \n]+))");
    for (auto it = std::sregex_iterator(help.begin(), help.end(), line);
         it != std::sregex_iterator(); ++it) {
        std::string spelled = (*it)[2];
        size_t start = 0;
        while (start <= spelled.size()) {
            const size_t comma = spelled.find(',', start);
            // "-o,--output" gives "-o" and then "--output". For the last name comma is npos, and
            // the huge count that results makes substr take the rest.
            names.insert(spelled.substr(start, comma - start));
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    }
    return names;
}

// The -f choices --help lists in braces.
std::string HelpFormatChoices() {
    const std::string help = Output(kCli + " --help");
    std::smatch found;
    if (!std::regex_search(help, found, std::regex(R"(--format TEXT:\{([a-z,]+)\})"))) return {};
    std::string choices = found[1];
    // compgen -W takes its words separated by blanks, so "a,b" becomes "a b". The order is kept,
    // and the completion has to list the formats in that same order.
    for (char& c : choices) c = c == ',' ? ' ' : c;
    return choices;
}

TEST(CliDocsTest, EveryOptionIsInTheManualPageAndTheCompletion) {
    const std::set<std::string> options = HelpOptions();
    // Without a lower bound, a help run that printed nothing would leave the loop below with no
    // options to check and the test would pass.
    ASSERT_GE(options.size(), 20u) << "the help lists fewer options than the converter has";
    const std::string page = convert_testing::ReadAll(kManPage);
    const std::string completion = convert_testing::ReadAll(kCompletion);
    ASSERT_FALSE(page.empty());
    ASSERT_FALSE(completion.empty());
    for (const std::string& option : options) {
        std::string roff;  // a hyphen in an option is written \- in roff
        for (char c : option) roff += c == '-' ? "\\-" : std::string(1, c);
        EXPECT_NE(page.find(roff), std::string::npos) << "the manual page lacks " << option;
        // The option must stand between blanks, quotes, bars or parentheses, so that "-o" is not
        // found inside "--output".
        const std::regex word("(^|[\\s\"|(])" + option + "($|[\\s\"|)])");
        EXPECT_TRUE(std::regex_search(completion, word)) << "the completion lacks " << option;
    }
    const std::string choices = HelpFormatChoices();
    ASSERT_FALSE(choices.empty());
    EXPECT_NE(completion.find("compgen -W \"" + choices + "\""), std::string::npos)
        << "the completion's formats are not " << choices;
}

TEST(CliDocsTest, TheManualPageFormatsWithoutWarnings) {
    if (Output("command -v groff").empty()) GTEST_SKIP() << "groff is not installed";
    // -z drops the formatted page and -ww turns on all warnings; with standard error joined to the
    // pipe, an empty result means that groff had nothing to report.
    EXPECT_EQ(Output("groff -man -ww -z " + kManPage + " 2>&1"), "");
}

}  // namespace
}  // namespace glyphcast
