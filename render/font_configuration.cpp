/*
 * Works out from the environment which main file fontconfig would read, then judges its kind and
 * size with stat, without opening it. The verdict is taken on the first call and kept, so later
 * changes to the environment or the file do not alter it.
 */
#include "render/font_configuration.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace glyphcast {
namespace {

// Far above any real configuration file (Debian's is a few kilobytes).
constexpr off_t kLargestConfiguration = 16 << 20;
// Where fontconfig looks for a relative configuration name when FONTCONFIG_PATH says nothing.
constexpr char kDefaultConfigurationFolder[] = "/etc/fonts";

// Splits a colon-separated list, skipping empty parts, and puts the default folder last: "/a::/b"
// gives /a, /b and /etc/fonts, a null list only the default.
std::vector<std::string> Folders(const char* list) {
    std::vector<std::string> folders;
    std::string text = list != nullptr ? list : "";
    size_t start = 0;
    while (start <= text.size()) {
        size_t colon = text.find(':', start);
        if (colon == std::string::npos) colon = text.size();
        if (colon > start) folders.push_back(text.substr(start, colon - start));
        start = colon + 1;
    }
    folders.emplace_back(kDefaultConfigurationFolder);
    return folders;
}

// The file fontconfig will read first, found as fontconfig finds it, or "" when none exists.
std::string MainConfigurationFile() {
    const char* named = std::getenv("FONTCONFIG_FILE");
    const std::string name = named != nullptr && *named != '\0' ? named : "fonts.conf";
    // An absolute name bypasses the folder search and is returned even if no such file exists;
    // Check finds that out.
    if (name[0] == '/') return name;
    if (name.rfind("~/", 0) == 0) {
        const char* home = std::getenv("HOME");
        return home != nullptr ? std::string(home) + name.substr(1) : std::string();
    }
    for (const std::string& folder : Folders(std::getenv("FONTCONFIG_PATH"))) {
        const std::string path = folder + "/" + name;
        if (::access(path.c_str(), R_OK) == 0) return path;
    }
    return {};
}

Outcome Check() {
    const std::string file = MainConfigurationFile();
    struct stat info {};
    // stat follows links, so a link is judged by what it points to.
    if (file.empty() || ::stat(file.c_str(), &info) != 0) return Outcome::Success();
    const std::string named = "the font configuration " + file;
    if (S_ISDIR(info.st_mode)) return Outcome::Success();
    if (!S_ISREG(info.st_mode)) return Outcome::Failure(named + " is not a file");
    if (info.st_size > kLargestConfiguration) {
        // Shifting by 20 gives whole megabytes, rounded down.
        return Outcome::Failure(named + " is too large (" + std::to_string(info.st_size >> 20) +
                                " MB)");
    }
    return Outcome::Success();
}

}  // namespace

Outcome FontConfigurationUsable() {
    static const Outcome checked = Check();
    return checked;
}

}  // namespace glyphcast
