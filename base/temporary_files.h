#pragma once

#include <signal.h>

#include <string>

namespace glyphcast {

// A list of temporary files that must not outlive the process. Files are listed while they
// exist and unlisted when renamed or removed; a handler for a terminating signal removes
// every file still listed. Holds up to kMaxTemporaryFiles at a time; beyond that a file is
// simply not listed.
inline constexpr int kMaxTemporaryFiles = 16;

void ListTemporaryFile(const std::string& path);
void UnlistTemporaryFile(const std::string& path);

// Removes every listed file. Uses only async-signal-safe calls, so a signal handler may call
// it; the list itself is left as it is.
void RemoveListedTemporaryFiles();

// Blocks the terminating signals a handler may catch (SIGINT, SIGTERM, SIGHUP) for its
// lifetime, so that a file is never created without being listed.
class TerminationBlock {
  public:
    TerminationBlock();
    TerminationBlock(const TerminationBlock&) = delete;
    TerminationBlock& operator=(const TerminationBlock&) = delete;
    ~TerminationBlock();

  private:
    sigset_t saved_;
};

}  // namespace glyphcast
