#pragma once

#include <string>

#include "image/colour.h"
#include "image/picture.h"
#include "image/picture_load.h"
#include "image/raster.h"

namespace glyphcast {

// The window's pictures by number: a table over picture values with the window's operations
// on it. The core works on values (image/picture.h, picture_load.h, raster_ops.h) and never
// sees this table. It is a process global of the window thread: code on a helper thread works
// on values and leaves storing them here to the window thread.
constexpr int kPreviewCanvas = 0;
constexpr int kWorkImage = 1;
constexpr int kRenderImage = 2;
constexpr int kSlotCount = 5;

// A short human-readable reason for the last failed load into a slot ("file not found", ...).
const std::string& LastLoadError();
// The damage the last successful load into a slot met (found is false for a clean file or a
// failure).
const LoadDamage& LastLoadDamage();
// Keeps what a load gave: the picture into the slot, replacing what it held, or the reason it
// failed into LastLoadError (the slot is then empty). The damage goes into LastLoadDamage. For
// a load made on a helper thread, stored here on the window thread.
bool StoreLoaded(int slot, Result<Picture> loaded);
// Puts a picture made elsewhere into a slot, replacing what it held.
bool StoreSlot(int slot, Picture picture);

bool CreateSlot(int slot, int width, int height);
bool ResizeSlot(int slot, int width, int height);
void FreeSlot(int slot);
bool SlotPresent(int slot);
int SlotWidth(int slot);
int SlotHeight(int slot);

// The one slot open for drawing: the operations of raster_ops.h on its picture.
bool BeginRaster(int slot);
void EndRaster();
void FillBox(int x, int y, int width, int height, Colour c);
void DrawLine(int x, int y, int dx, int dy, Colour c);
void DrawSlot(int source, int x, int y);

// Direct access for hot loops (sampling, encoders): the slot's pixels, or an empty Raster for
// an empty slot.
Raster SlotRaster(int slot);

}  // namespace glyphcast
