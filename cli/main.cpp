// glyphcast-cli: converts pictures to text, an HTML page or a picture of glyphs, with the
// same core and therefore the same bytes as the window.

#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "cli/cli_host.h"
#include "cli/cli_messages.h"
#include "cli/command_line.h"
#include "cli/conversion.h"
#include "cli/output_folder.h"
#include "cli/output_format.h"
#include "cli/process_signals.h"
#include "cli/standard_input.h"
#include "cli/terminal_output.h"
#include "image/picture_buffer.h"

namespace glyphcast {
namespace {

int DefaultJobs() {
    const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
    return static_cast<int>(std::clamp(cores, 1L, 64L));
}

int Main(int argc, char** argv) {
    CliSettings settings;
    if (std::optional<int> ended = ParseCommandLine(argc, argv, settings)) return *ended;
    ApplyTerminalDefaults(settings, ::isatty(STDOUT_FILENO) == 1);
    SetPixelBudget(settings.maxPixels);
    InstallSignalHandlers();

    const std::vector<std::string>& pictures = settings.pictures;
    const bool toFolder = IsOutputFolder(settings.output);
    if (std::count(pictures.begin(), pictures.end(), "-") > 1) {
        return UsageError("standard input (-) can be read only once");
    }
    if (pictures.size() > 1 && !toFolder) {
        return UsageError("several pictures need an output folder (-o FOLDER/)");
    }
    if (!toFolder) {
        if (std::optional<std::string> reason = UnwritableOutputReason(settings)) {
            return UsageError(settings.output + ": " + *reason);
        }
    }

    // Standard input is read once, before any conversion starts.
    std::string stagedInput;
    if (std::count(pictures.begin(), pictures.end(), "-") == 1) {
        if (Outcome staged = StageStandardInput(stagedInput); !staged) {
            return Fail(kStandardInputName, staged.reason());
        }
    }
    if (toFolder) {
        if (Outcome prepared = PrepareOutputFolder(settings.output); !prepared) {
            return Fail(settings.output, prepared.reason());
        }
    }

    Format format = ResolveFormat(settings, toFolder);
    if (settings.htmlPage) {
        if (format == Format::kText && settings.format.empty()) {
            format = Format::kHtml;
        } else if (format != Format::kHtml) {
            return UsageError("--html-page needs HTML output (-f html or an .html name)");
        }
    }
    std::vector<BatchJob> jobs;
    for (const std::string& picture : pictures) {
        const bool fromInput = picture == "-";
        jobs.push_back(BatchJob{
            fromInput ? stagedInput : picture, fromInput ? kStandardInputName : picture,
            toFolder ? OutputPathInFolder(settings.output, picture, format) : settings.output});
    }

    if (jobs.size() > 1) {
        const int parallel = settings.jobs > 0 ? settings.jobs : DefaultJobs();
        return RunBatch(settings, format, jobs, parallel);
    }
    settings.picture = jobs[0].picture;
    settings.pictureName = jobs[0].name;
    settings.output = jobs[0].output;
    CliHost host(settings, ::isatty(STDERR_FILENO) == 1 ? STDERR_FILENO : -1);
    return RunConversion(settings, format, host);
}

}  // namespace
}  // namespace glyphcast

int main(int argc, char** argv) {
    return glyphcast::Main(argc, argv);
}
