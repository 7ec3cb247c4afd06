#pragma once

// The preview pane's canvas and the small pieces of it that the Load Image command shares.

#include <string>

#include "app/commands.h"
#include "base/outcome.h"
#include "image/picture.h"
#include "image/raster.h"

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
// On a screen of more than one device pixel per pixel: the picture loaded with the preview, at
// the fitted size in device pixels, so that the view shows it sharp. Empty otherwise.
constexpr int kDevicePreview = 4;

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
// The same for a picture whose fitted size was worked out before: the slot is resized to it
// unless it has that size already (or a side of it is below 1), and drawn centred by it.
void DrawFittedOnCanvas(int slot, FittedSize fitted);

// Loads the picture at path into slot at the size the preview shows it at, so that the
// full-size picture is never held, on a helper thread while the window keeps answering. With
// `turned` the slot gets the picture at the size a quarter turn of it is shown at, its sides
// swapped, for the caller to turn. Answers whether it loaded (else the reason is in
// LastLoadError and the slot is empty) and sets fitted to the size the picture, or its turn,
// is fitted to (that of an empty slot when the load failed). Area rescaling commutes with
// quarter turns, so once turned the slot holds, bit for bit, what loading the whole picture,
// turning it and fitting it would give. The file's size is measured on the helper thread too.
bool LoadFittedPreview(int slot, const std::string& path, bool turned, FittedSize& fitted);

// `from` a quarter turn anti-clockwise or clockwise: a new picture in the screen's format with
// the sides swapped; a failure for an empty raster.
Result<Picture> TurnedPicture(const Raster& from, PreviewMode mode);
// Turns WorkImage so into a new picture; an empty WorkImage stays empty.
void TurnWorkImage(PreviewMode mode);

}  // namespace glyphcast
