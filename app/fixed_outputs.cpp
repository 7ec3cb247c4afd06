#include "app/fixed_outputs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <map>

namespace glyphcast {
namespace {

// What makes a file the one this run wrote. The writer renames a complete temporary file
// over the name, so every write gives a new inode; size and time catch a file rewritten in
// place (or a recycled inode).
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};

    bool operator==(const FileIdentity& other) const {
        return device == other.device && inode == other.inode && size == other.size &&
               modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec;
    }
};

// lstat: a link put at the name afterwards is not the file written, whatever it points to.
bool Identify(const std::string& name, FileIdentity& out) {
    struct stat st {};
    if (::lstat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    out = {st.st_dev, st.st_ino, st.st_size, st.st_mtim};
    return true;
}

std::map<std::string, FileIdentity>& Written() {
    static std::map<std::string, FileIdentity> written;
    return written;
}

}  // namespace

void RememberFixedOutput(const std::string& name) {
    FileIdentity identity;
    if (Identify(name, identity)) {
        Written()[name] = identity;
    } else {
        Written().erase(name);
    }
}

void DeleteRememberedFixedOutputs() {
    for (const char* name : kFixedOutputNames) {
        auto it = Written().find(name);
        if (it == Written().end()) continue;
        FileIdentity now;
        // Failures are not reported: the exit step shows nothing.
        if (Identify(name, now) && now == it->second) ::unlink(name);
    }
    Written().clear();
}

void ForgetFixedOutputs() {
    Written().clear();
}

}  // namespace glyphcast
