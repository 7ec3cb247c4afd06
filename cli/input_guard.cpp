#include "cli/input_guard.h"

#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "cli/cli_messages.h"
#include "cli/standard_input.h"

namespace glyphcast {
namespace {

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The regular file a name leads to, following links; "-" is the given standard stream.
// Devices and pipes hold no picture that writing could replace, and a name that does not
// exist yet holds nothing at all.
std::optional<FileIdentity> IdentityOf(const std::string& name, int standardStream) {
    struct stat info {};
    const int found = name == "-" ? ::fstat(standardStream, &info) : ::stat(name.c_str(), &info);
    if (found != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return FileIdentity{info.st_dev, info.st_ino};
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
        for (size_t p = 0; output && p < inputs.size() && replaced == inputs.size(); ++p) {
            if (inputs[p] == output) replaced = p;
        }
        if (replaced == inputs.size()) {
            kept.push_back(job);
        } else if (replaced == i || inputs[i] == output) {
            Fail(job.name, "would replace the picture being converted; choose another output");
        } else {
            const std::string other = pictures[replaced] == "-" ? std::string(kStandardInputName)
                                                                : Escaped(pictures[replaced]);
            Fail(job.name, "its output " + Escaped(job.output) + " would replace " + other +
                               ", a picture being converted; choose another output");
        }
    }
    const size_t refused = jobs.size() - kept.size();
    jobs = std::move(kept);
    return refused;
}

}  // namespace glyphcast
