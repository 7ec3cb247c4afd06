#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "base/outcome.h"
#include "image/colour.h"

namespace glyphcast {

// The numbered picture slots the program uses.
constexpr int kPreviewCanvas = 0;
constexpr int kWorkImage = 1;
constexpr int kRenderImage = 2;
constexpr int kSlotCount = 4;

// Largest side a slot can hold (the slot records sizes as signed 16-bit values).
constexpr int kMaxSide = 32767;

// Every picture is stored as one Colour (0x00BBGGRR) per pixel, rows top to bottom, so each
// colour is kept exactly; the slot still records the depth the picture had at its origin.
struct Raster {
    int width = 0;
    int height = 0;
    Colour* pixels = nullptr;  // width * height values, row after row
    Colour* Row(int y) const {
        return pixels + static_cast<size_t>(y) * static_cast<size_t>(width);
    }
};

// Loads a picture file into a slot, emptying it first (even when the load then fails).
bool LoadSlot(int slot, const std::string& path);
// A short human-readable reason for the last failed LoadSlot ("file not found", ...).
const std::string& LastLoadError();
// Loads a picture from bytes already in memory, exactly as LoadSlot does from a file.
bool LoadSlotFromMemory(int slot, const uint8_t* data, size_t size);

// Damaged data a decoder met: the picture still loads, as far as its data goes.
struct LoadDamage {
    bool found = false;
    // How many rows at the start of the picture as stored (in the order the file holds
    // them, before any turn) are whole; the damage lies after them.
    int64_t good_rows = 0;
    // Whether every row after them is black (the decoder stopped); otherwise they hold what
    // the damaged data gave, or a coarser pass of the picture.
    bool rest_black = true;
};
// The damage the last successful load met (found is false for a clean file or a failure).
const LoadDamage& LastLoadDamage();
// The words that tell the user: "damaged data after row 412; the rest is black".
std::string DamageText(const LoadDamage& damage);

struct PictureSize {
    int width = 0;
    int height = 0;
    bool operator==(const PictureSize&) const = default;
};
// Given a picture's own size, the size a reader wants it at.
using SizeRule = std::function<PictureSize(PictureSize own)>;

// Loads a picture file into a slot at the size `rule` gives for the picture's own size: the
// same picture, bit for bit, as LoadSlot followed by ResizeSlot to that size, but decoders
// that hand out rows feed them straight into the rescale, so the full-size picture is never
// held. A size equal to the picture's own, or one no slot can hold (a side below 1 or above
// kMaxSide), loads the picture as it is. If the rescaled picture cannot be had, the load
// fails (with the reason in LastLoadError) and the slot is left empty.
//
// With RescaleFidelity::kApproximate a JPEG may instead be decoded at 1/2, 1/4 or 1/8 of its
// size by libjpeg (still at least the wanted size) and rescaled from there: close to the exact
// result and several times faster, for readers whose output need not match the window's.
enum class RescaleFidelity { kExact, kApproximate };
bool LoadSlotResized(int slot, const std::string& path, const SizeRule& rule,
                     RescaleFidelity fidelity = RescaleFidelity::kExact);
bool LoadSlotResizedFromMemory(int slot, const uint8_t* data, size_t size, const SizeRule& rule,
                               RescaleFidelity fidelity = RescaleFidelity::kExact);

// The size LoadSlot would give the picture in a file, read from its headers without decoding
// it; fails, with LoadSlot's reason, for every file LoadSlot would refuse from its headers.
Outcome ProbePictureFile(const std::string& path, PictureSize& size);

bool CreateSlot(int slot, int width, int height);
bool ResizeSlot(int slot, int width, int height);
void FreeSlot(int slot);
bool SlotPresent(int slot);
int SlotWidth(int slot);
int SlotHeight(int slot);
int SlotDepth(int slot);
bool SlotScreenFormat(int slot);

// The one picture open for drawing.
bool BeginRaster(int slot);
void EndRaster();
Colour ReadPixel(int x, int y);
void WritePixel(int x, int y, Colour c);
void FillBox(int x, int y, int width, int height, Colour c);
void DrawLine(int x, int y, int dx, int dy, Colour c);
void DrawSlot(int source, int x, int y);

// Direct access for hot loops (sampling, glyph copies, encoders): the slot's pixels, or an
// empty Raster for an empty slot; TargetRaster() is the open RasterTarget's, if any.
Raster SlotRaster(int slot);
Raster TargetRaster();

}  // namespace glyphcast
