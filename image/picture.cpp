#include "image/picture.h"

#include "image/area_resample.h"

namespace glyphcast {

std::string DamageText(const LoadDamage& damage) {
    return "damaged data after row " + std::to_string(damage.good_rows) +
           (damage.rest_black ? "; the rest is black" : "; the rest may be wrong");
}
namespace {

// The depth recorded for pictures in the screen's format: the 32-bit raster every picture
// uses.
constexpr int kScreenDepth = 32;

}  // namespace

Result<Picture> CreatePicture(int width, int height) {
    Picture picture;
    if (Outcome made = AllocatePicture(width, height, picture.buffer); !made) return made;
    picture.depth = kScreenDepth;
    picture.screen_format = true;
    return picture;
}

Result<Picture> ResizePicture(const Picture& picture, int width, int height) {
    if (!picture) return Outcome::Failure("no picture to rescale");
    if (width < 1 || height < 1) return Outcome::Failure("a side below 1 pixel");
    Picture resized;
    if (Outcome made = AllocatePicture(width, height, resized.buffer); !made) return made;
    AreaResample(picture.View(), resized.View());
    // The new picture keeps the old one's format: its depth and screen-format flag.
    resized.depth = picture.depth;
    resized.screen_format = picture.screen_format;
    return resized;
}

}  // namespace glyphcast
