#pragma once

// The options the window remembers between runs (format, quality, size, mode, fixed
// character, font size, pitches and the two check boxes), the folder of the last picture and
// the list of recent pictures, all kept in the user's configuration file.

#include <string>
#include <vector>

namespace glyphcast {

// Stores the option controls' values as they are now.
void SaveOptions();
// Puts stored values back into the option controls (a value that is missing or not one the
// control could hold keeps the control's value), brings the menu check marks in step with the
// boxes and applies the format rules. Raises no event.
void RestoreOptions();

// The recent pictures, newest first, at most kMostRecentPictures, without files that no
// longer exist.
inline constexpr size_t kMostRecentPictures = 8;
std::vector<std::string> RecentPictures();
// Puts path first in the list (once) and stores the list.
void RememberRecentPicture(const std::string& path);

}  // namespace glyphcast
