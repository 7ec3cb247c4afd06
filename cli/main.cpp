// glyphcast-cli: converts one picture to text, an HTML page or a picture of glyphs, with the
// same core and therefore the same bytes as the window.

#include <unistd.h>

#include <csignal>
#include <optional>

#include "cli/cli_host.h"
#include "cli/command_line.h"
#include "cli/conversion.h"
#include "cli/output_format.h"

namespace glyphcast {
namespace {

int Main(int argc, char** argv) {
    CliSettings settings;
    if (std::optional<int> ended = ParseCommandLine(argc, argv, settings)) return *ended;

    // A reader that goes away (for example `| head`) is reported as a write error instead of
    // ending the process silently.
    std::signal(SIGPIPE, SIG_IGN);

    const Format format = ResolveFormat(settings);
    CliHost host(settings, ::isatty(STDERR_FILENO) == 1 ? STDERR_FILENO : -1);
    return RunConversion(settings, format, host);
}

}  // namespace
}  // namespace glyphcast

int main(int argc, char** argv) {
    return glyphcast::Main(argc, argv);
}
