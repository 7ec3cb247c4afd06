#include "app/slots.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>

#include "image/picture.h"
#include "image/picture_load.h"
#include "image/raster_ops.h"

namespace glyphcast {
namespace {

// The window's table of pictures by number, and the one open for drawing.
Picture g_slots[kSlotCount];
int g_target = -1;  // the slot open as the raster target, or -1
std::string g_last_load_error;
LoadDamage g_last_load_damage;

// The table and its last error belong to the thread that first used them, the window thread.
// A helper thread reaching them would race the window; that mistake stops the program here at
// once instead of corrupting a picture now and then.
void RequireWindowThread() {
    static const std::thread::id owner = std::this_thread::get_id();
    if (std::this_thread::get_id() == owner) return;
    std::fputs("glyphcast: the picture table was used off the window thread\n", stderr);
    std::abort();
}

bool ValidSlot(int slot) {
    RequireWindowThread();
    return slot >= 0 && slot < kSlotCount;
}

const Picture* PresentSlot(int slot) {
    if (!ValidSlot(slot) || !g_slots[slot]) return nullptr;
    return &g_slots[slot];
}

Raster TargetPicture() {
    RequireWindowThread();
    if (g_target < 0) return Raster{};
    return SlotRaster(g_target);
}

bool NoSuchSlot() {
    g_last_load_error = "no such picture slot";
    g_last_load_damage = LoadDamage{};
    return false;
}

}  // namespace

bool StoreLoaded(int slot, Result<Picture> loaded) {
    if (!ValidSlot(slot)) return NoSuchSlot();
    FreeSlot(slot);
    g_last_load_error = loaded ? std::string() : loaded.reason();
    g_last_load_damage = loaded ? loaded->damage : LoadDamage{};
    if (!loaded) return false;
    g_slots[slot] = std::move(*loaded);
    return true;
}

bool StoreSlot(int slot, Picture picture) {
    if (!ValidSlot(slot)) return false;
    FreeSlot(slot);
    g_slots[slot] = std::move(picture);
    return true;
}

const std::string& LastLoadError() {
    RequireWindowThread();
    return g_last_load_error;
}

const LoadDamage& LastLoadDamage() {
    RequireWindowThread();
    return g_last_load_damage;
}

bool CreateSlot(int slot, int width, int height) {
    if (!ValidSlot(slot)) return false;
    FreeSlot(slot);
    Result<Picture> created = CreatePicture(width, height);
    if (!created) return false;
    g_slots[slot] = std::move(*created);
    return true;
}

bool ResizeSlot(int slot, int width, int height) {
    if (PresentSlot(slot) == nullptr) return false;
    if (width == SlotWidth(slot) && height == SlotHeight(slot)) return true;
    if (width < 1 || height < 1) return false;
    // The slot keeps its picture when the rescaled one cannot be had.
    Result<Picture> resized = ResizePicture(g_slots[slot], width, height);
    if (!resized) return false;
    g_slots[slot] = std::move(*resized);
    return true;
}

void FreeSlot(int slot) {
    if (!ValidSlot(slot)) return;
    if (g_target == slot) g_target = -1;
    g_slots[slot] = Picture{};
}

bool SlotPresent(int slot) {
    return PresentSlot(slot) != nullptr;
}

int SlotWidth(int slot) {
    const Picture* p = PresentSlot(slot);
    return p ? p->width() : 0;
}

int SlotHeight(int slot) {
    const Picture* p = PresentSlot(slot);
    return p ? p->height() : 0;
}

bool BeginRaster(int slot) {
    EndRaster();
    if (!SlotPresent(slot)) return false;
    g_target = slot;
    return true;
}

void EndRaster() {
    RequireWindowThread();
    g_target = -1;
}

void FillBox(int x, int y, int width, int height, Colour c) {
    FillBox(TargetPicture(), x, y, width, height, c);
}

void DrawLine(int x, int y, int dx, int dy, Colour c) {
    DrawLine(TargetPicture(), x, y, dx, dy, c);
}

void DrawSlot(int source, int x, int y) {
    DrawPicture(TargetPicture(), SlotRaster(source), x, y);
}

Raster SlotRaster(int slot) {
    const Picture* p = PresentSlot(slot);
    return p ? p->View() : Raster{};
}

}  // namespace glyphcast
