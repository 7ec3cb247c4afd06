#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "image/colour.h"
#include "image/decoder.h"

namespace glyphcast {

// The colour pictures with transparency are laid on when they are loaded, or none: then the
// transparency is dropped and every pixel keeps its stored colour. Set for the whole process:
// the window lays pictures on white paper, the converter on its --background or paper.
void SetLoadBackground(std::optional<Colour> background);
std::optional<Colour> LoadBackground();

// Ends the transparency a decoder left in the pixels' top byte (see AlphaForm): each pixel
// becomes a plain Colour, laid on the background when one is given.
void SettleTransparency(AlphaForm form, std::optional<Colour> background, Colour* pixels,
                        size_t count);

// Settles each row's transparency, as the whole-picture load does, before the rows go on to
// `next`.
class SettlingSink final : public RowSink {
  public:
    SettlingSink(AlphaForm form, int width, RowSink& next);
    void PutRow(int y, const Colour* pixels) override;
    void PutSameRows(int begin, int end, const Colour* pixels) override;

  private:
    AlphaForm form_;
    RowSink& next_;
    std::vector<Colour> row_;
};

}  // namespace glyphcast
