// Temporary empty bodies for the window commands that are not built yet, so the program links
// and the dispatch can be exercised. Whoever implements one of these commands deletes its body
// here (and this file once it is empty, together with its line in app/CMakeLists.txt).

#include "app/commands.h"

namespace glyphcast {

void LoadImageCommand() {}
void RefreshPreview(PreviewMode) {}
void RefreshOutputSize(const std::string&, int32_t) {}
void DrawBlankCanvas() {}
void ConvertToText() {}
void ConvertToHtml() {}
void ConvertToImage() {}
void SaveAsciiAsText() {}
void SaveAsciiAsHtml() {}
void SaveAsciiAsImage() {}

}  // namespace glyphcast
