#pragma once

#include "image/colour.h"
#include "image/raster.h"

namespace glyphcast {

// Drawing on a given picture, in its own pixel coordinates (0,0 at the top-left). Everything
// is clipped to the picture; on an empty raster (no pixels) nothing happens and a read gives
// kNoPixel. Colours are stored without their top byte.
Colour ReadPixel(const Raster& picture, int x, int y);
void WritePixel(const Raster& picture, int x, int y, Colour c);
void FillBox(const Raster& picture, int x, int y, int width, int height, Colour c);
// A straight or slanted line from (x, y) that ends just before (x + dx, y + dy).
void DrawLine(const Raster& picture, int x, int y, int dx, int dy, Colour c);
// Copies `from` with its top-left corner at (x, y); `from` may be `to` itself.
void DrawPicture(const Raster& to, const Raster& from, int x, int y);

}  // namespace glyphcast
