#include "render/glyph_renderer.h"

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

#include "convert/cell_matcher.h"
#include "convert/sample_grid.h"
#include "image/picture_load.h"
#include "image/raster_ops.h"
#include "render/glyph_font.h"
#include "render/glyph_picture_size.h"
#include "render/shape_measure.h"

namespace glyphcast {
namespace {

constexpr Colour kWhite = MakeColour(255, 255, 255);
constexpr Colour kBlack = MakeColour(0, 0, 0);

// Rows whitened between two polls: about 8 MB of a picture at the size limit.
constexpr int kFillBandRows = 256;

std::string SizeText(int64_t width, int64_t height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

}  // namespace

Result<Picture> RenderGlyphPicture(const std::string& sourcePath, const SampleSettings& settings,
                                   const std::string& fontPattern, ConversionMode mode,
                                   RunHost& host) {
    // 1. The font for this run, first, so that a run without one is refused before any
    // decoding; it is destroyed when the run ends, whichever way.
    GlyphFont font;
    if (Outcome fontReady = font.Open(host.FontSize(), host.ScreenDpi(), fontPattern); !fontReady) {
        return fontReady;
    }

    // 2. Reload, rescale and size the grid.
    SampleGrid grid;
    Result<Picture> work = Picture{};
    host.RunUnpolled([&] { work = LoadGridPicture(sourcePath, settings, mode, grid); });
    if (!work) return work.outcome();
    if (work->damage.found) host.PictureDamaged(work->damage);

    // Characters matched by shape are matched against this font's own glyphs, as drawn in
    // cells of the pitches, on the sub-cell grid the picture was loaded for.
    if (grid.matcher && host.PitchX() > 0 && host.PitchY() > 0) {
        const GlyphShapes& asked = grid.matcher->Shapes();
        const TerminalCell cell{host.PitchX(), host.PitchY(), font.AscenderPixels()};
        const std::shared_ptr<const GlyphShapes> drawn = MeasureGlyphShapes(
            font, asked.characters, cell, false, asked.subColumns, asked.subRows);
        if (drawn->Complete()) {
            grid.matcher = std::make_shared<const CellMatcher>(*drawn, grid.matcher->Choice());
        }
    }

    // 4. Fill the grid and set the progress range; the loaded picture is done with.
    SampleGridFrom(work->View(), sourcePath, grid, host);
    *work = Picture{};

    // 5. The picture's size, from the pitches as they are now, by the rule the size label and
    // the converter judge it with. A picture over the limit is refused here too: the label may
    // not have seen a pitch typed while an earlier run took its events.
    const GlyphPictureSize size =
        GlyphPictureSizeForGrid(grid.columns, grid.rows, host.PitchX(), host.PitchY());
    const int64_t width = size.width;
    const int64_t height = size.height;
    if (width <= 0 || height <= 0) {
        host.Progress(0);
        return Outcome::Failure("the glyph picture would be empty (" + SizeText(width, height) +
                                " pixels)");
    }
    if (size.OverLimit()) {
        host.Progress(0);
        return Outcome::Failure("the picture of glyphs would be " + SizeText(width, height) +
                                " pixels, more than " + std::to_string(kOutputSizeLimit) +
                                " pixels a side");
    }
    Result<Picture> picture = CreatePicture(static_cast<int>(width), static_cast<int>(height));
    if (!picture) {
        host.Progress(0);
        return Outcome::Failure("not enough memory for a glyph picture of " +
                                SizeText(width, height) + " pixels");
    }

    // 6. A new picture is black until it is filled; the fill uses the size computed again.
    const Raster target = picture->View();
    const GlyphPictureSize fill =
        GlyphPictureSizeForGrid(grid.columns, grid.rows, host.PitchX(), host.PitchY());
    // A picture near the size limit takes a good part of a second to whiten, so it is filled
    // in bands with a poll between them: the window keeps taking (and discarding) events.
    const int fillWidth = static_cast<int>(fill.width);
    const int fillHeight = static_cast<int>(fill.height);
    for (int top = 0; top < fillHeight; top += kFillBandRows) {
        FillBox(target, 0, top, fillWidth, std::min(kFillBandRows, fillHeight - top), kWhite);
        host.PollAfterStep();
    }

    // 7. One glyph per cell, row by row. The pitches are read again for every cell and every
    // row, so a value changed during the run applies to the glyphs that follow.
    int32_t penX = 1;
    int32_t penY = -1;
    char rampText[1] = {0};
    CharacterPass(
        grid, host,
        [&](int32_t x, int32_t y, const SampleGrid& cells) {
            std::string_view text;
            Colour colour = kBlack;
            switch (mode) {
                case ConversionMode::kMonochrome:
                    rampText[0] = cells.Character(x, y);
                    text = std::string_view(rampText, 1);
                    break;
                case ConversionMode::kColoured:
                    rampText[0] = cells.Character(x, y);
                    text = std::string_view(rampText, 1);
                    colour = cells.colour[cells.Index(x, y)];
                    break;
                case ConversionMode::kFixedCharacter:
                    text = cells.fixedChar;
                    colour = cells.grey[cells.Index(x, y)];
                    break;
                default:
                    break;
            }
            if (!text.empty()) font.DrawTextAt(target, penX, penY, text, colour);
            penX += host.PitchX();
        },
        [&]() {
            penX = 1;
            penY += host.PitchY();
        });

    // 8. The picture goes to the save that follows; the font goes with scope.
    return picture;
}

}  // namespace glyphcast
