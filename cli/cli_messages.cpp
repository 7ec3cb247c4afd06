#include "cli/cli_messages.h"

#include <iostream>

namespace glyphcast {

std::string ShownName(const std::string& path) {
    return path == "-" ? "standard output" : path;
}

int Fail(const std::string& file, const std::string& reason) {
    std::cerr << kProgramName << ": " << file << ": " << reason << '\n';
    return kExitFailure;
}

}  // namespace glyphcast
