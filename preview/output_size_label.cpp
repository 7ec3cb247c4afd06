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
    // The size comes from the file's headers; a file that loading would refuse measures
    // 0 x 0, as the empty WorkImage a failed load leaves. The refresh still leaves WorkImage
    // empty, as one that loaded the picture would.
    FreeSlot(kWorkImage);
    PictureSize size;
    ProbePictureFile(path, size);
    const PredictedSize predicted = PredictOutputSize(
        size.width, size.height, q, NumericValue(ReadText(ControlId::kSpacingXField)),
        NumericValue(ReadText(ControlId::kSpacingYField)));
    SetTextColour(ControlId::kOutputSizeLabel,
                  predicted.overLimit ? kOverLimitRed : kWithinLimitBlack);
    SetText(ControlId::kOutputSizeLabel,
            DecimalText(predicted.width) + "px * " + DecimalText(predicted.height) + "px");
}

}  // namespace glyphcast
