// The output size label: the pixel size of the picture of glyphs a conversion would make, red
// above the limit. Its colour is what the conversion guard reads, so red blocks Convert and
// saving as a picture.

#include <algorithm>
#include <string>
#include <utility>

#include "app/commands.h"
#include "app/shared_values.h"
#include "app/slots.h"
#include "base/text_rules.h"
#include "desktop/controls.h"
#include "image/colour.h"
#include "render/glyph_picture_size.h"

namespace glyphcast {
namespace {

constexpr Colour kOverLimitRed = MakeColour(255, 0, 0);
constexpr Colour kWithinLimitBlack = MakeColour(0, 0, 0);

// A side as the label shows it: never below 0, and within what the label's number can say.
int32_t Shown(int64_t side) {
    return static_cast<int32_t>(std::clamp<int64_t>(side, 0, INT32_MAX));
}

}  // namespace

void RefreshOutputSize(const std::string& path, int32_t q) {
    // The size comes from the file's headers. A file that loading would refuse has no picture
    // to convert, and the label says 0 x 0. The refresh still leaves WorkImage empty, as one
    // that loaded the picture would.
    FreeSlot(kWorkImage);
    PictureSize picture;
    GlyphPictureSize size;
    if (ProbePictureFile(path, picture)) {
        // What a run writes is the picture as the preview shows it, turned.
        if (TurnSwapsSides()) std::swap(picture.width, picture.height);
        // The callers pass the percentage minus one; the size is that of the picture the
        // renderer will really make, computed by its own rule.
        size = GlyphPictureSizeFor(picture.width, picture.height, q + 1,
                                   NumericValue(ReadText(ControlId::kSpacingXField)),
                                   NumericValue(ReadText(ControlId::kSpacingYField)));
    }
    SetTextColour(ControlId::kOutputSizeLabel,
                  size.OverLimit() ? kOverLimitRed : kWithinLimitBlack);
    SetText(ControlId::kOutputSizeLabel,
            DecimalText(Shown(size.width)) + "px * " + DecimalText(Shown(size.height)) + "px");
}

}  // namespace glyphcast
