#pragma once

#include <cstdint>
#include <string>

#include "base/outcome.h"
#include "image/picture_buffer.h"
#include "image/raster.h"

namespace glyphcast {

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
// The words that tell the user: "damaged data after row 412; the rest is black".
std::string DamageText(const LoadDamage& damage);

// A picture held by value: its pixels, and what its origin recorded about it.
struct Picture {
    PictureBuffer buffer;
    int depth = 0;               // bits per pixel at its origin: a file's 16, 24, 32, or 32
    bool screen_format = false;  // made blank by CreatePicture rather than read from a file
    LoadDamage damage;           // where a file's data stopped being whole, if it did

    int width() const { return buffer.width; }
    int height() const { return buffer.height; }
    Raster View() const { return buffer.View(); }
    explicit operator bool() const { return static_cast<bool>(buffer); }
};

// A black picture of width x height in the screen's format (32 bits).
Result<Picture> CreatePicture(int width, int height);

// A new picture: `picture` area-averaged to width x height, keeping its depth and format; a
// failure for an empty picture or a side below 1.
Result<Picture> ResizePicture(const Picture& picture, int width, int height);

}  // namespace glyphcast
