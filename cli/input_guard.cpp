/*
 * Compares the files a run would write with the files it reads, before any conversion. The
 * identities of all inputs are gathered first, then each job's output is looked up among them, and
 * a job that matches is reported and dropped while the rest keep their order.
 */
#include "cli/input_guard.h"

#include <unistd.h>

#include <optional>

#include "base/file_types.h"
#include "cli/cli_messages.h"
#include "cli/standard_input.h"

namespace glyphcast {
namespace {

// The regular file a name leads to; "-" is the given standard stream.
std::optional<FileIdentity> IdentityOf(const std::string& name, int standardStream) {
    return name == "-" ? RegularFileIdentity(standardStream) : RegularFileIdentity(name);
}

}  // namespace

size_t RefuseOutputsOverPictures(const std::vector<std::string>& pictures,
                                 std::vector<BatchJob>& jobs) {
    std::vector<std::optional<FileIdentity>> inputs;
    for (const std::string& picture : pictures) {
        inputs.push_back(IdentityOf(picture, STDIN_FILENO));
    }
    std::vector<BatchJob> kept;
    for (size_t i = 0; i < jobs.size(); ++i) {
        const BatchJob& job = jobs[i];
        const std::optional<FileIdentity> output = IdentityOf(job.output, STDOUT_FILENO);
        size_t replaced = inputs.size();
        // An output without an identity skips the search: two empty optionals compare equal, so it
        // would otherwise match an input that has none either.
        for (size_t p = 0; output && p < inputs.size() && replaced == inputs.size(); ++p) {
            if (inputs[p] == output) replaced = p;
        }
        if (replaced == inputs.size()) {
            // The same file may be given twice, and the search stops at its first place. Comparing
            // inputs[i] as well still reports the job as replacing its own picture.
            kept.push_back(job);
        } else if (replaced == i || inputs[i] == output) {
            Fail(job.name, kReplacesPictureReason);
        } else {
            const std::string other = pictures[replaced] == "-" ? std::string(kStandardInputName)
                                                                : Escaped(pictures[replaced]);
            Fail(job.name, "its output " + Escaped(job.output) + " would replace " + other +
                               ", a picture being converted; choose another output");
        }
    }
    // Counted before the move, which leaves kept with an unspecified size.
    const size_t refused = jobs.size() - kept.size();
    jobs = std::move(kept);
    return refused;
}

}  // namespace glyphcast
