// The output size label: the predicted pixel size of a picture of glyphs, red above the limit.
// Its colour is what the conversion guard reads, so red blocks Convert and saving as a picture.

#include <string>

#include "app/commands.h"
#include "base/text_rules.h"
#include "convert/output_size.h"
#include "desktop/controls.h"
#include "image/colour.h"
#include "image/slots.h"

namespace glyphcast {
namespace {

constexpr Colour kOverLimitRed = MakeColour(255, 0, 0);
constexpr Colour kWithinLimitBlack = MakeColour(0, 0, 0);

}  // namespace

void RefreshOutputSize(const std::string& path, int32_t q) {
    // A file that cannot be read leaves WorkImage empty, which measures 0 x 0.
    LoadSlot(kWorkImage, path);
    const PredictedSize predicted =
        PredictOutputSize(SlotWidth(kWorkImage), SlotHeight(kWorkImage), q,
                          NumericValue(ReadText(ControlId::kSpacingXField)),
                          NumericValue(ReadText(ControlId::kSpacingYField)));
    SetTextColour(ControlId::kOutputSizeLabel,
                  predicted.overLimit ? kOverLimitRed : kWithinLimitBlack);
    SetText(ControlId::kOutputSizeLabel,
            DecimalText(predicted.width) + "px * " + DecimalText(predicted.height) + "px");
    FreeSlot(kWorkImage);
}

}  // namespace glyphcast
