/*
 * Connects the glyph renderer and the picture writers to the slot table. The shorter overload
 * fills in the settings and default font for the longer one, which empties both slots, renders and
 * stores the result for SaveImageFile to write.
 */
#include "app/slot_runs.h"

#include <utility>

#include "app/slots.h"
#include "render/glyph_font.h"
#include "render/glyph_renderer.h"

namespace glyphcast {

Outcome RenderGlyphImage(const std::string& sourcePath, int32_t percentage, ConversionMode mode,
                         RunHost& host) {
    SampleSettings settings;
    settings.percentage = percentage;
    return RenderGlyphImage(sourcePath, settings, kDefaultFontPattern, mode, host);
}

Outcome RenderGlyphImage(const std::string& sourcePath, const SampleSettings& settings,
                         const std::string& fontPattern, ConversionMode mode, RunHost& host) {
    // The previous run's pictures go before this one starts.
    FreeSlot(kWorkImage);
    FreeSlot(kRenderImage);
    Result<Picture> rendered = RenderGlyphPicture(sourcePath, settings, fontPattern, mode, host);
    // Leaves before StoreSlot, so the slot freed above stays empty and SaveImageFile refuses it.
    if (!rendered) return rendered.outcome();
    StoreSlot(kRenderImage, std::move(*rendered));
    return Outcome::Success();
}

Outcome SaveImageFile(int slot, const std::string& path, EncoderId encoder, int32_t quality,
                      RunHost* host) {
    // Checked first, so the writer is not started for an empty slot.
    if (!SlotPresent(slot)) return Outcome::Failure("there is no picture to save");
    return SavePictureFile(SlotRaster(slot), path, encoder, quality, host);
}

}  // namespace glyphcast
