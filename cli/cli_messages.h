#pragma once

#include <string>
#include <string_view>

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

// Text safe to print on a terminal: control characters (C0, DEL, and C1 encoded in UTF-8)
// and bytes that are not UTF-8 become escapes such as \n, \t or \x1B, so that a file name
// cannot move the cursor or change the terminal's state. Other text is kept as it is.
std::string Escaped(std::string_view text);

// Prints "glyphcast-cli: FILE: REASON" on standard error, with FILE escaped, and returns
// kExitFailure.
int Fail(const std::string& file, const std::string& reason);

// Prints "glyphcast-cli: FILE: TEXT" on standard error, with FILE escaped, for a run that
// goes on: what it did instead of what was asked, or damage it found.
void Note(const std::string& file, const std::string& text);

}  // namespace glyphcast
