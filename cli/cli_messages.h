#pragma once

#include <string>

namespace glyphcast {

inline constexpr char kProgramName[] = "glyphcast-cli";

// A picture's bytes would garble a terminal.
inline constexpr char kNoTerminal[] =
    "will not write a picture to a terminal (give a file with -o)";

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// The name a message gives an output: "-" is standard output.
std::string ShownName(const std::string& path);

// Prints "glyphcast-cli: FILE: REASON" on standard error and returns kExitFailure.
int Fail(const std::string& file, const std::string& reason);

}  // namespace glyphcast
