#pragma once

#include <string>
#include <vector>

#include "cli/cli_settings.h"
#include "cli/output_format.h"

namespace glyphcast {

// One picture of a run with several.
struct BatchJob {
    std::string picture;  // the path the conversion reads
    std::string name;     // what messages call it
    std::string output;   // the file it is written into
};

// Converts every job, up to `parallel` at a time, each in a child process of its own: a
// picture that brings a decoder down takes only its own conversion with it. (Conversions work
// on picture values and could share a process; bench/README.md gives what threads would save.)
// Failures are reported by name as they come while the other pictures are still written; on a
// terminal one progress line counts the pictures done. Returns 1 if any failed.
int RunBatch(const CliSettings& settings, OutputFormat format, const std::vector<BatchJob>& jobs,
             int parallel);

}  // namespace glyphcast
