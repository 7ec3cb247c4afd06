// glyphcast-cli: converts pictures to text, an HTML page or a picture of glyphs, with the
// same core and therefore the same bytes as the window.

#include <sys/stat.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cerrno>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "base/atomic_file.h"
#include "base/processors.h"
#include "cli/batch.h"
#include "cli/cli_host.h"
#include "cli/cli_messages.h"
#include "cli/command_line.h"
#include "cli/conversion.h"
#include "cli/input_guard.h"
#include "cli/output_folder.h"
#include "cli/output_format.h"
#include "cli/process_signals.h"
#include "cli/standard_input.h"
#include "cli/terminal_output.h"
#include "cli/terminal_paper.h"
#include "image/picture_buffer.h"
#include "image/transparency.h"

namespace glyphcast {
namespace {

int DefaultJobs() {
    return std::clamp(UsableProcessors(), 1, 64);
}

// True when both descriptors are the same terminal.
bool SameTerminal(int a, int b) {
    struct stat first {};
    struct stat second {};
    return ::isatty(a) == 1 && ::isatty(b) == 1 && ::fstat(a, &first) == 0 &&
           ::fstat(b, &second) == 0 && first.st_rdev == second.st_rdev;
}

// The progress bar goes to standard error when that is a terminal the picture is not being
// drawn on (a bar between the rows of the picture would tear it) and no pager reads it.
int ProgressBarFd() {
    if (SameTerminal(STDOUT_FILENO, STDERR_FILENO)) return -1;
    return ProgressFd(STDERR_FILENO, STDOUT_FILENO);
}

// The line before each of several pictures written to standard output.
bool WriteNameLine(const std::string& name, bool first) {
    const std::string line = (first ? "" : "\n") + std::string("==> ") + Escaped(name) + " <==\n";
    const char* data = line.data();
    size_t left = line.size();
    while (left > 0) {
        const ssize_t written = ::write(STDOUT_FILENO, data, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        left -= static_cast<size_t>(written);
    }
    return true;
}

// Several pictures to standard output are written one after another, each after a line
// with its name; a picture that fails is reported and the others are still written.
int RunOneAfterAnother(CliSettings& settings, OutputFormat format,
                       const std::vector<BatchJob>& jobs) {
    int status = kExitOk;
    bool first = true;
    for (const BatchJob& job : jobs) {
        if (!WriteNameLine(job.name, first)) {
            if (errno == EPIPE) EndByBrokenPipe();
            return Fail(ShownName("-"), ReasonForErrno(errno));
        }
        first = false;
        settings.picture = job.picture;
        settings.pictureName = job.name;
        settings.output = job.output;
        CliHost host(settings, ProgressBarFd());
        if (RunConversion(settings, format, host) != kExitOk) status = kExitFailure;
    }
    return status;
}

int Main(int argc, char** argv) {
    CliSettings settings;
    if (std::optional<int> ended = ParseCommandLine(argc, argv, settings)) return *ended;
    ApplyTerminalDefaults(settings, ::isatty(STDOUT_FILENO) == 1);
    SetPixelBudget(settings.maxPixels);
    SetDecodeMemoryLimit(settings.maxMemory * 1000 * 1000);
    InstallSignalHandlers();

    const std::vector<std::string>& pictures = settings.pictures;
    const bool toFolder = IsOutputFolder(settings.output);
    if (std::count(pictures.begin(), pictures.end(), "-") > 1) {
        return UsageError("standard input (-) can be read only once");
    }
    const bool oneAfterAnother = pictures.size() > 1 && settings.output == "-";
    if (pictures.size() > 1 && !toFolder && !oneAfterAnother) {
        return UsageError("several pictures need an output folder (-o FOLDER/) or standard output");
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

    OutputFormat format = ResolveFormat(settings, toFolder);
    if (settings.htmlPage) {
        if (format == OutputFormat::kText && settings.format.empty()) {
            format = OutputFormat::kHtml;
        } else if (format != OutputFormat::kHtml) {
            return UsageError("--html-page needs HTML output (-f html or an .html name)");
        }
    }
    // ANSI output is drawn on the terminal's own background: light characters stand for
    // bright parts on a dark one. Transparent parts of runs the converter sizes are laid on
    // the paper they will be seen on, unless --background says otherwise.
    if (format == OutputFormat::kAnsi) {
        const bool askTerminal = settings.paper == "auto" && settings.output == "-" &&
                                 ::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1 &&
                                 ProcessEnvironment("TERM") != "dumb";
        settings.darkPaper = ResolvePaper(settings.paper, askTerminal) == Paper::kDark;
    }
    const bool converterSized = settings.fit || settings.columns > 0 || settings.rows > 0;
    if (settings.background.empty() && (converterSized || format == OutputFormat::kAnsi)) {
        const bool onDark = format == OutputFormat::kAnsi && settings.darkPaper;
        SetLoadBackground(PaperColour(onDark ? Paper::kDark : Paper::kLight));
    }
    std::vector<BatchJob> jobs;
    for (const std::string& picture : pictures) {
        const bool fromInput = picture == "-";
        bool shortened = false;
        const std::string output =
            toFolder ? OutputPathInFolder(settings.output, picture, format, &shortened)
                     : settings.output;
        if (shortened) Note(picture, "the name is too long for an output name; writing " + output);
        jobs.push_back(BatchJob{fromInput ? stagedInput : picture,
                                fromInput ? kStandardInputName : picture, output});
    }

    // A picture refused here fails the run; the others are still converted.
    const int refused = RefuseOutputsOverPictures(pictures, jobs) > 0 ? kExitFailure : kExitOk;
    if (jobs.empty()) return refused;
    // Interrupted colour output must not leave the terminal coloured.
    if (format == OutputFormat::kAnsi && settings.output == "-" && ::isatty(STDOUT_FILENO) == 1) {
        ResetColoursOnSignal(STDOUT_FILENO);
    }
    if (oneAfterAnother) return std::max(refused, RunOneAfterAnother(settings, format, jobs));
    if (jobs.size() > 1) {
        const int parallel = settings.jobs > 0 ? settings.jobs : DefaultJobs();
        return std::max(refused, RunBatch(settings, format, jobs, parallel));
    }
    settings.picture = jobs[0].picture;
    settings.pictureName = jobs[0].name;
    settings.output = jobs[0].output;
    CliHost host(settings, ProgressBarFd());
    return std::max(refused, RunConversion(settings, format, host));
}

}  // namespace
}  // namespace glyphcast

int main(int argc, char** argv) {
#if defined(__GLIBC__)
    // A conversion allocates and frees several planes of a few megabytes one after another
    // (the sub-cells' ink, its blurs). glibc would map each afresh and give it back on free,
    // and the kernel then clears every page again on first touch, a sixth of a converter-sized
    // run's time; kept in the heap, a freed plane's pages serve the next one. Larger blocks
    // (whole pictures) are still mapped and given back.
    constexpr int kKeptBlock = 16 << 20;
    mallopt(M_MMAP_THRESHOLD, kKeptBlock);
    mallopt(M_TRIM_THRESHOLD, kKeptBlock);
#endif
    return glyphcast::Main(argc, argv);
}
