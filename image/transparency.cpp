#include "image/transparency.h"

#include <algorithm>
#include <cstdint>

namespace glyphcast {

namespace {

std::optional<Colour> g_background;

// One channel over the background's: straight colours are weighted by the pixel's alpha;
// premultiplied ones already are, and only the background's share is added (capped, as a
// damaged file may hold a colour above its alpha).
uint32_t Over(uint32_t channel, uint32_t under, uint32_t transparency, bool premultiplied) {
    if (premultiplied) return std::min<uint32_t>(channel + (under * transparency + 127) / 255, 255);
    return (channel * (255 - transparency) + under * transparency + 127) / 255;
}

}  // namespace

void SetLoadBackground(std::optional<Colour> background) {
    g_background = background;
}

std::optional<Colour> LoadBackground() {
    return g_background;
}

void SettleTransparency(AlphaForm form, std::optional<Colour> background, Colour* pixels,
                        size_t count) {
    if (form == AlphaForm::kNone) return;
    if (!background) {
        for (size_t i = 0; i < count; ++i) pixels[i] &= 0x00FFFFFFu;
        return;
    }
    const bool premultiplied = form == AlphaForm::kPremultiplied;
    const Colour under = *background;
    for (size_t i = 0; i < count; ++i) {
        const Colour c = pixels[i];
        const uint32_t transparency = c >> 24;
        if (transparency == 0) continue;  // opaque: the top byte is already clear
        pixels[i] = MakeColour(Over(RedOf(c), RedOf(under), transparency, premultiplied),
                               Over(GreenOf(c), GreenOf(under), transparency, premultiplied),
                               Over(BlueOf(c), BlueOf(under), transparency, premultiplied));
    }
}

SettlingSink::SettlingSink(AlphaForm form, int width, RowSink& next) : form_(form), next_(next) {
    if (form_ != AlphaForm::kNone) row_.resize(static_cast<size_t>(width));
}

void SettlingSink::PutRow(int y, const Colour* pixels) {
    if (form_ == AlphaForm::kNone) {
        next_.PutRow(y, pixels);
        return;
    }
    std::copy(pixels, pixels + row_.size(), row_.begin());
    SettleTransparency(form_, LoadBackground(), row_.data(), row_.size());
    next_.PutRow(y, row_.data());
}

void SettlingSink::PutSameRows(int begin, int end, const Colour* pixels) {
    if (begin >= end) return;  // an empty run may come with no row at all
    if (form_ == AlphaForm::kNone) {
        next_.PutSameRows(begin, end, pixels);
        return;
    }
    std::copy(pixels, pixels + row_.size(), row_.begin());
    SettleTransparency(form_, LoadBackground(), row_.data(), row_.size());
    next_.PutSameRows(begin, end, row_.data());
}

}  // namespace glyphcast
