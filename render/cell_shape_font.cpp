/*
 * Measures how much ink a character puts into each part of a terminal cell, by drawing it with one
 * shared FreeType face. MeasureCellShapes checks the requested grid and the face, then averages
 * the bitmap TerminalGlyphCoverage returns over the sub-cells. The face is found and sized on
 * first use and then kept, so one that failed to load stays missing for the rest of the process.
 */
#include "render/cell_shape_font.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>

#include "render/glyph_font.h"

namespace glyphcast {
namespace {

// The face at the size whose advance fills the cell's width, kept for the process.
class TerminalFace {
  public:
    static TerminalFace& Instance() {
        static TerminalFace face;
        return face;
    }
    bool Ready() const { return face_ != nullptr; }

    // The glyph's coverage in one cell, or empty when the face lacks it.
    std::vector<unsigned char> Draw(char32_t codePoint) {
        // The bitmap read below lives in the face's one glyph slot, which the next load
        // overwrites, so the lock is held until the pixels are copied.
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<unsigned char> cell;
        if (face_ == nullptr) return cell;
        const FT_UInt index = FT_Get_Char_Index(face_, codePoint);
        // Index 0 means the face lacks the character. A space needs no glyph: it gives a blank
        // cell, not an empty result.
        if (index == 0 && codePoint != U' ') return cell;
        cell.assign(static_cast<size_t>(kTerminalCellWidth) * kTerminalCellHeight, 0);
        if (codePoint == U' ') return cell;
        if (FT_Load_Glyph(face_, index, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) != 0) return {};
        const FT_GlyphSlot slot = face_->glyph;
        const FT_Bitmap& bitmap = slot->bitmap;
        const int top = baseline_ - slot->bitmap_top;
        for (unsigned row = 0; row < bitmap.rows; ++row) {
            const int y = top + static_cast<int>(row);
            if (y < 0 || y >= kTerminalCellHeight) continue;
            const unsigned char* source =
                bitmap.buffer + static_cast<ptrdiff_t>(row) * bitmap.pitch;
            for (unsigned column = 0; column < bitmap.width; ++column) {
                const int x = slot->bitmap_left + static_cast<int>(column);
                if (x < 0 || x >= kTerminalCellWidth) continue;
                unsigned char& target = cell[static_cast<size_t>(y * kTerminalCellWidth + x)];
                target = std::max(target, source[column]);
            }
        }
        return cell;
    }

  private:
    TerminalFace() {
        int index = 0;
        const std::string file = MatchMonospaceFile(kTerminalFontPattern, index);
        if (file.empty() || FT_Init_FreeType(&library_) != 0) return;
        if (FT_New_Face(library_, file.c_str(), index, &face_) != 0) {
            face_ = nullptr;
            return;
        }
        // The size at which one advance is the cell's width; the baseline sits at the
        // ascender, scaled to the cell's height as a terminal fits the line into its cell.
        FT_Set_Pixel_Sizes(face_, 0, 64);
        FT_Load_Char(face_, 'M', FT_LOAD_DEFAULT);
        const double advance64 = static_cast<double>(face_->glyph->advance.x) / 64.0;
        // With an advance of 40 pixels at size 64, a cell 8 wide needs 64 * 8 / 40 = 12.8 pixels,
        // passed on as 819 in 64ths. At 72 dpi a point is a pixel.
        const double em = advance64 > 0 ? 64.0 * kTerminalCellWidth / advance64 : 13.0;
        FT_Set_Char_Size(face_, 0, static_cast<FT_F26Dot6>(std::lround(em * 64)), 72, 72);
        const double ascender = static_cast<double>(face_->size->metrics.ascender) / 64.0;
        const double descender = -static_cast<double>(face_->size->metrics.descender) / 64.0;
        const double line = ascender + descender;
        // An ascender of 12 and a descender of 3 put the baseline at 12 * 16 / 15 = 12.8, so row
        // 13.
        baseline_ = static_cast<int>(std::lround(line > 0 ? ascender * kTerminalCellHeight / line
                                                          : 0.8 * kTerminalCellHeight));
    }
    ~TerminalFace() {
        // The face goes first: closing the library also frees its faces.
        if (face_ != nullptr) FT_Done_Face(face_);
        if (library_ != nullptr) FT_Done_FreeType(library_);
    }

    std::mutex mutex_;
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
    int baseline_ = 12;
};

// Returns the character only when the string holds exactly one code point; an empty string, or a
// letter with a combining mark after it, gives 0.
char32_t OnlyCodePoint(const std::string& character) {
    size_t pos = 0;
    if (character.empty()) return 0;
    const char32_t c = NextCodePoint(character, pos);
    return pos == character.size() ? c : 0;
}

}  // namespace

std::vector<unsigned char> TerminalGlyphCoverage(const std::string& character) {
    const char32_t c = OnlyCodePoint(character);
    if (c == 0) return {};
    return TerminalFace::Instance().Draw(c);
}

Outcome MeasureCellShapes(const std::vector<std::string>& characters, int subColumns, int subRows,
                          CellShapes& shapes) {
    // The signs are tested first, so no remainder is taken by zero. An even division gives every
    // sub-cell the same size: 4 x 8 makes them 2 x 2 pixels, while 3 columns are refused as 8 % 3
    // is 2.
    if (subColumns <= 0 || subRows <= 0 || kTerminalCellWidth % subColumns != 0 ||
        kTerminalCellHeight % subRows != 0) {
        return Outcome::Failure("the cell cannot be divided so");
    }
    if (!TerminalFace::Instance().Ready()) {
        return Outcome::Failure("no monospace font for the terminal's cells");
    }
    shapes = CellShapes{};
    shapes.subColumns = subColumns;
    shapes.subRows = subRows;
    const int binWidth = kTerminalCellWidth / subColumns;
    const int binHeight = kTerminalCellHeight / subRows;
    // A solid 2 x 2 sub-cell sums to 1020 and scales to about 1.
    const float scale = 1.0f / (255.0f * static_cast<float>(binWidth * binHeight));
    for (const std::string& character : characters) {
        const std::vector<unsigned char> cell = TerminalGlyphCoverage(character);
        // Skipping before either list grows keeps them in step: subColumns * subRows values per
        // kept character, left to right, then down.
        if (cell.empty()) continue;
        shapes.characters.push_back(character);
        for (int by = 0; by < subRows; ++by) {
            for (int bx = 0; bx < subColumns; ++bx) {
                int sum = 0;
                for (int y = by * binHeight; y < (by + 1) * binHeight; ++y) {
                    for (int x = bx * binWidth; x < (bx + 1) * binWidth; ++x) {
                        sum += cell[static_cast<size_t>(y * kTerminalCellWidth + x)];
                    }
                }
                shapes.coverage.push_back(static_cast<float>(sum) * scale);
            }
        }
    }
    if (!shapes.Complete()) return Outcome::Failure("the font has none of the characters");
    return Outcome::Success();
}

}  // namespace glyphcast
