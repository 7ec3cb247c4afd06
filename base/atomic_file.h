#pragma once

#include <cstdio>
#include <string>

#include "base/outcome.h"

namespace glyphcast {

// A file that replaces its target only when it is complete: the bytes go to a temporary file
// in the target's folder, and Commit() renames it over the target. Until then, and whenever
// anything fails, the target keeps its earlier content and no partial file is left behind.
class AtomicFile {
  public:
    AtomicFile() = default;
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    ~AtomicFile();

    // The new file takes the permission bits of the target it will replace (without the
    // set-user-ID, set-group-ID and sticky bits), or the umask's for a new name.
    // A name that is a link outside a shared folder is written through: the file it leads to
    // is replaced and the link stays.
    Outcome Open(const std::string& target);
    bool IsOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    // A stdio stream on the temporary file, for libraries that write through FILE*. Once it
    // is taken, write through it only; Commit() flushes it.
    std::FILE* Stream();

    // Flushes, syncs, closes and renames over the target, then syncs the folder so that the
    // rename itself lasts. A failure before the rename removes the temporary file and keeps
    // the target; every failure answers its reason.
    Outcome Commit();
    void Abort();

    const std::string& target() const { return target_; }

  private:
    std::string target_;
    std::string temp_;
    int fd_ = -1;
    std::FILE* stream_ = nullptr;
};

// Deletes a file by name; a missing file is no error and other failures are ignored.
void DeleteFileQuietly(const std::string& path);

// A short reason for an errno value, in the words the user sees.
std::string ReasonForErrno(int error);
// The kind of failure an errno value reports.
ErrorCode CodeForErrno(int error);
// The failure an errno value reports: its reason after `context` ("no temporary file: "),
// and its kind.
Outcome ErrnoFailure(int error, const std::string& context = {});

}  // namespace glyphcast
