#pragma once

#include "base/outcome.h"
#include "image/picture_buffer.h"

namespace glyphcast {

// Turns a decoded picture from the way it was stored to the way its orientation tag says it
// is seen (values 1 to 8; anything else is taken as 1). Mirrors and the half turn work in
// place; the quarter turns need a second picture, and fail as its allocation does, leaving
// the picture as it was.
Outcome OrientPicture(int orientation, PictureBuffer& picture);

}  // namespace glyphcast
