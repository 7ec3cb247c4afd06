#pragma once

// The preview pane's canvas and the small pieces of it that the Load Image command shares.

#include "app/commands.h"

namespace glyphcast {

// PreviewCanvas: a black frame around a white interior, the picture fitted and centred in it.
constexpr int kCanvasWidth = 490;
constexpr int kCanvasHeight = 300;
constexpr int kPictureAreaWidth = 486;
constexpr int kPictureAreaHeight = 296;
constexpr int kCanvasCentreX = 245;
constexpr int kCanvasCentreY = 150;

// A slot no other part of the program uses: Load Image decodes a picked file into it first,
// so that a file that cannot be read leaves WorkImage and the preview as they were.
constexpr int kPickedImage = 3;

// The size a picture of width x height is shown at. It starts one pixel smaller in each
// direction, then shrinks to the picture area's height and after that to its width, each
// product formed before the division. A side of 1 gives 0 and an empty picture gives -1.
struct FittedSize {
    int width = 0;
    int height = 0;
};
FittedSize FitToPictureArea(int width, int height);

// Fits the picture in slot, draws it centred on the cleared canvas and shows the canvas.
// An empty slot leaves the interior white.
void DrawFittedOnCanvas(int slot);

// Turns WorkImage a quarter turn anti-clockwise or clockwise into a new picture with the sides
// swapped; an empty WorkImage stays empty.
void TurnWorkImage(PreviewMode mode);

}  // namespace glyphcast
