#pragma once

// The fixed-name outputs ("output.txt" and the others) that this run of the window wrote,
// so that the exit step deletes only those, and only while they are still the files written:
// a file the user had there before, or put there since, is never touched.

#include <array>
#include <string>

namespace glyphcast {

// The fixed names in the working directory, in the order the exit step deletes them.
inline constexpr std::array<const char*, 5> kFixedOutputNames = {
    "output.txt", "output.html", "output.bmp", "output.jpg", "output.png"};

// Notes the file just written under a fixed name as it is now (device, inode, size and
// modification time). A later write under the same name replaces the note.
void RememberFixedOutput(const std::string& name);

// Deletes, in the order of kFixedOutputNames, each remembered output that is still the very
// file written; a missing or changed file is passed over silently. Forgets them all after.
void DeleteRememberedFixedOutputs();

// Forgets every note (a new window starts with none).
void ForgetFixedOutputs();

}  // namespace glyphcast
