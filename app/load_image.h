#pragma once

#include <string>

namespace glyphcast {

// The folder the Load Image requester opens in, ending with "/": the folder of the last
// picture loaded. Empty until the first Load Image, which sets it to DefaultLoadDir(); tests
// and callers may set it beforehand.
extern std::string InitialLoadDir;

// The user's pictures folder when it exists (the XDG pictures folder of user-dirs.dirs, else
// ~/Pictures), otherwise the home folder, otherwise "/"; always ending with "/".
std::string DefaultLoadDir();

// Opens a picture handed to the window another way (dropped, pasted, named on the command
// line, chosen from Recent pictures) exactly as a pick in the Load Image requester.
void OpenPictureCommand(const std::string& path);

// The requester's patterns, "description|wildcards" pairs: one per format read, one for every
// picture the program reads, and last every file (the one shown first).
inline constexpr char kLoadPatterns[] =
    "BMP (*.BMP)|*.bmp|JPEG (*.JPG;*.JPEG)|*.jpg;*.jpeg|PNG (*.PNG)|*.png|Targa (*.TGA)|*.tga|"
    "TIFF (*.TIF;*.TIFF)|*.tif;*.tiff|GIF (*.GIF)|*.gif|WebP (*.WEBP)|*.webp|"
    "All pictures|*.bmp;*.jpg;*.jpeg;*.png;*.tga;*.tif;*.tiff;*.gif;*.webp|"
    "Alle Dateien (*.*)|*.*";
inline constexpr int kLoadPatternAllFiles = 8;
inline constexpr char kLoadImageTitle[] = "  |  Load Image";

}  // namespace glyphcast
