// The preview: the blank canvas drawn at start-up, the picture fitted and centred on it, and
// the quarter turns of the previewed picture.

#include "app/preview_canvas.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "app/shared_values.h"
#include "app/slots.h"
#include "desktop/background_work.h"
#include "desktop/controls.h"
#include "desktop/services.h"
#include "image/colour.h"
#include "image/picture.h"
#include "image/picture_load.h"
#include "image/raster_ops.h"

namespace glyphcast {
namespace {

constexpr Colour kCanvasWhite = MakeColour(255, 255, 255);
constexpr Colour kFrameBlack = MakeColour(0, 0, 0);

void ShowCanvas() {
    ShowPictureInView(ControlId::kPreviewView, SlotRaster(kPreviewCanvas));
}

int DevicePixels(int pixels, double ratio) {
    return static_cast<int>(std::lround(pixels * ratio));
}

// The canvas in device pixels: the frame and the white interior as the canvas has them, the
// picture in kDevicePreview drawn where the fitted one sits, every device pixel its own.
void ShowSharpCanvas(FittedSize fitted, double ratio) {
    const Raster canvas = SlotRaster(kPreviewCanvas);
    Result<Picture> sharp =
        CreatePicture(DevicePixels(kCanvasWidth, ratio), DevicePixels(kCanvasHeight, ratio));
    if (!sharp || canvas.pixels == nullptr) {
        ShowCanvas();
        return;
    }
    const Raster to = sharp->View();
    for (int y = 0; y < to.height; ++y) {
        const Colour* row = canvas.Row(std::min(canvas.height - 1, static_cast<int>(y / ratio)));
        for (int x = 0; x < to.width; ++x) {
            to.Row(y)[x] = row[std::min(canvas.width - 1, static_cast<int>(x / ratio))];
        }
    }
    DrawPicture(to, SlotRaster(kDevicePreview),
                DevicePixels(kCanvasCentreX - fitted.width / 2, ratio),
                DevicePixels(kCanvasCentreY - fitted.height / 2, ratio));
    ShowPictureInView(ControlId::kPreviewView, to, ratio);
}

// Turns the picture in slot a quarter turn; an empty slot stays empty.
void TurnSlot(int slot, PreviewMode mode) {
    const Raster from = SlotRaster(slot);
    if (from.pixels == nullptr) return;
    Result<Picture> turned = TurnedPicture(from, mode);
    // A turn that cannot be had leaves the slot empty, as a failed load would.
    FreeSlot(slot);
    if (turned) StoreSlot(slot, std::move(*turned));
}

}  // namespace

// Pixel (x, y) of the W x H picture goes to (y, W - 1 - x) anti-clockwise and to
// (H - 1 - y, x) clockwise, so every source pixel lands exactly once.
Result<Picture> TurnedPicture(const Raster& from, PreviewMode mode) {
    if (from.pixels == nullptr) return Outcome::Failure("no picture to turn");
    const int w = from.width;
    const int h = from.height;
    Result<Picture> turned = CreatePicture(h, w);
    if (!turned) return turned;
    const Raster to = turned->View();
    for (int y = 0; y < h; ++y) {
        const Colour* row = from.Row(y);
        for (int x = 0; x < w; ++x) {
            if (mode == PreviewMode::kAntiClockwise) {
                to.Row(w - 1 - x)[y] = row[x];
            } else {
                to.Row(x)[h - 1 - y] = row[x];
            }
        }
    }
    return turned;
}

void TurnWorkImage(PreviewMode mode) {
    TurnSlot(kWorkImage, mode);
    TurnSlot(kDevicePreview, mode);
}

FittedSize FitToPictureArea(int width, int height) {
    // An empty slot reads 0 x 0, so it fits to -1 x -1, which nothing is drawn at.
    int fw = width - 1;
    int fh = height - 1;
    if (fh > kPictureAreaHeight) {
        fw = fw * kPictureAreaHeight / fh;
        fh = kPictureAreaHeight;
    }
    // The width test sees the width the height test left.
    if (fw > kPictureAreaWidth) {
        fh = fh * kPictureAreaWidth / fw;
        fw = kPictureAreaWidth;
    }
    return {fw, fh};
}

void DrawBlankCanvas() {
    CreateSlot(kPreviewCanvas, kCanvasWidth, kCanvasHeight);
    BeginRaster(kPreviewCanvas);
    FillBox(0, 0, kCanvasWidth, kCanvasHeight, kCanvasWhite);
    // Each line leaves out its end point; the four together close the frame.
    DrawLine(0, 0, kCanvasWidth - 1, 0, kFrameBlack);
    DrawLine(0, kCanvasHeight - 1, kCanvasWidth - 1, 0, kFrameBlack);
    DrawLine(kCanvasWidth - 1, 0, 0, kCanvasHeight, kFrameBlack);
    DrawLine(0, 0, 0, kCanvasHeight, kFrameBlack);
    EndRaster();
}

void DrawFittedOnCanvas(int slot) {
    DrawFittedOnCanvas(slot, FitToPictureArea(SlotWidth(slot), SlotHeight(slot)));
}

void DrawFittedOnCanvas(int slot, FittedSize fitted) {
    // A side that fits to 0 keeps the picture's own size there (the resize refuses it).
    ResizeSlot(slot, fitted.width, fitted.height);
    BeginRaster(kPreviewCanvas);
    FillBox(1, 1, kCanvasWidth - 2, kCanvasHeight - 2, kCanvasWhite);
    DrawSlot(slot, kCanvasCentreX - fitted.width / 2, kCanvasCentreY - fitted.height / 2);
    EndRaster();
    const double ratio = DevicePixelRatio();
    if (SlotPresent(kDevicePreview) && ratio > 1.0) {
        ShowSharpCanvas(fitted, ratio);
    } else {
        ShowCanvas();
    }
    FreeSlot(kDevicePreview);
}

bool LoadFittedPreview(int slot, const std::string& path, bool turned, FittedSize& fitted) {
    fitted = FitToPictureArea(0, 0);
    FittedSize shown = fitted;
    // On a screen with more device pixels than pixels the picture is loaded at its shown size
    // in device pixels, and the preview's own picture made from that.
    const double ratio = DevicePixelRatio();
    PictureSize logical{0, 0};
    // The old picture goes before the new one is decoded. The helper thread works on values
    // only; the table and its last error are the window thread's, stored into after the join.
    FreeSlot(slot);
    FreeSlot(kDevicePreview);
    Result<Picture> picture = Picture{};
    RunWhileAnswering([&] {
        // Called with the size of the picture as it is seen, before anything is decoded.
        const SizeRule fit = [&shown, &logical, turned, ratio](PictureSize own) {
            if (turned) std::swap(own.width, own.height);
            shown = FitToPictureArea(own.width, own.height);
            logical = turned ? PictureSize{shown.height, shown.width}
                             : PictureSize{shown.width, shown.height};
            if (ratio <= 1.0 || logical.width < 1 || logical.height < 1) return logical;
            return PictureSize{DevicePixels(logical.width, ratio),
                               DevicePixels(logical.height, ratio)};
        };
        picture = LoadPictureResized(path, fit);
        // The size label asks next; a progressive JPEG's size costs a full read of its data.
        PictureSize size;
        if (picture) ProbePictureFile(path, size);
    });
    if (picture && (picture->width() != logical.width || picture->height() != logical.height) &&
        logical.width >= 1 && logical.height >= 1) {
        // The picture in device pixels; the preview's own is rescaled from it.
        Result<Picture> small = ResizePicture(*picture, logical.width, logical.height);
        if (small) {
            small->damage = picture->damage;
            StoreSlot(kDevicePreview, std::move(*picture));
            picture = std::move(small);
        }
    }
    const bool loaded = StoreLoaded(slot, std::move(picture));
    if (loaded) fitted = shown;
    return loaded;
}

void RefreshPreview(PreviewMode mode) {
    const std::string& path = SourcePath;
    FittedSize fitted;
    if (mode == PreviewMode::kFreshLoad) {
        QuarterTurns = 0;
        LoadFittedPreview(kWorkImage, path, false, fitted);
        DrawFittedOnCanvas(kWorkImage, fitted);
        FreeSlot(kWorkImage);
        return;
    }
    QuarterTurns = (QuarterTurns + (mode == PreviewMode::kClockwise ? 1 : 3)) % 4;
    // Loaded at the size its turn is shown at and turned once it is that small: a half turn
    // as two quarter turns the same way, an upright picture not at all.
    LoadFittedPreview(kWorkImage, path, TurnSwapsSides(), fitted);
    switch (QuarterTurns) {
        case 1:
            TurnWorkImage(PreviewMode::kClockwise);
            break;
        case 2:
            TurnWorkImage(PreviewMode::kClockwise);
            TurnWorkImage(PreviewMode::kClockwise);
            break;
        case 3:
            TurnWorkImage(PreviewMode::kAntiClockwise);
            break;
        default:
            break;
    }
    DrawFittedOnCanvas(kWorkImage, fitted);
}

}  // namespace glyphcast
