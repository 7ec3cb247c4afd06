#pragma once

#include <string>

namespace glyphcast {

// The folder the Load Image requester opens in, ending with "/". Empty until the first Load
// Image, which sets it to DefaultLoadDir(); tests and callers may set it beforehand.
extern std::string InitialLoadDir;

// The user's pictures folder when it exists (the XDG pictures folder of user-dirs.dirs, else
// ~/Pictures), otherwise the home folder, otherwise "/"; always ending with "/".
std::string DefaultLoadDir();

// The requester's patterns, "description|wildcards" pairs, and the one shown first.
inline constexpr char kLoadPatterns[] =
    "BMP (*.BMP)|*.bmp|JPEG (*.JPG;*.JPEG)|*.jpg;*.jpeg|PNG (*.PNG)|*.png|Targa (*.TGA)|*.tga|"
    "TIFF (*.TIF;*.TIFF)|*.tif;*.tiff|Alle Dateien (*.*)|*.*";
inline constexpr int kLoadPatternAllFiles = 5;
inline constexpr char kLoadImageTitle[] = "  |  Load Image";

}  // namespace glyphcast
