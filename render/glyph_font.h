#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/outcome.h"
#include "base/utf8.h"
#include "image/colour.h"
#include "image/picture_load.h"

namespace glyphcast {

// Em height in pixels for a font size in points at the given dots per inch, taken to the
// nearest integer with halves upward; a size of 0 asks for the default height.
int32_t GlyphEmPixels(int32_t size, int32_t dpi);
// What a request for height 0 (or less) gets: a common default for terminal-like text.
constexpr int32_t kDefaultEmPixels = 12;

// The face the window draws with; a fontconfig pattern like any other.
inline constexpr char kDefaultFontPattern[] = "Courier";

// The file and face index fontconfig matches for a pattern among fixed-pitch faces, or "".
// Font code elsewhere matches through here, so that any program that asks fontconfig for a
// face also carries the leak waiver defined beside it.
std::string MatchMonospaceFile(const char* patternText, int& index);

// True when text is a fontconfig pattern ("DejaVu Sans Mono:bold"), which is not empty.
bool IsFontPattern(const std::string& text);

// True when the families a pattern names (if any) mean something to fontconfig: an installed
// family, or a name its configuration maps to other faces (monospace, Courier). fontconfig
// answers any name with some face, so a typing error would otherwise pass unnoticed.
bool NamesKnownFamily(const std::string& pattern);

// One run of ink pixels in one pixel row of a glyph, relative to the top-left corner of the
// character cell.
struct InkSpan {
    int32_t dy;
    int32_t dx;
    int32_t length;
};

// A glyph rasterised once, in one-bit coverage, as the runs of its ink pixels. The box holds
// every span (left and top inclusive, right and bottom exclusive) so that a glyph wholly
// inside the picture can be copied without clipping each span.
struct CachedGlyph {
    int32_t advance = 0;
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    std::vector<InkSpan> spans;
};

// The fixed-pitch font of the glyph picture: "Courier" as fontconfig matches it (any
// monospace face when that fails), or the face matched for another pattern, drawn by FreeType
// without smoothing so that every ink pixel carries exactly the colour asked for. Each distinct
// character is rasterised once for the life of the font and then copied per cell.
class GlyphFont {
  public:
    GlyphFont();
    ~GlyphFont();
    GlyphFont(const GlyphFont&) = delete;
    GlyphFont& operator=(const GlyphFont&) = delete;

    // Matches and loads the face for pattern at the em height for size points at dpi. A size
    // in the pattern is ignored: the em height is always the one asked.
    Outcome Open(int32_t size, int32_t dpi, const std::string& pattern = kDefaultFontPattern);
    // Loads the first face of a font file at the em height for size points at dpi, without
    // fontconfig: characters the face lacks are drawn as its missing-character glyph.
    Outcome OpenFile(const std::string& file, int32_t size, int32_t dpi);
    // Sets the open face to the size, in 64ths of a pixel, at which the hinted advance of 'M'
    // at 64 pixels scales to advancePixels; terminals size their face so to fill a cell.
    Outcome FitAdvance(int32_t advancePixels);

    // Draws text (UTF-8) with the top-left corner of its first character cell at (x, y) into
    // target, in colour, clipped to the picture; only ink pixels change. Every character takes
    // exactly one cell, CellPixels() wide, whichever face draws it: a glyph of a fallback face
    // is centred in the cell and clipped to it. Returns the pen x after the text.
    int32_t DrawTextAt(const Raster& target, int32_t x, int32_t y, std::string_view text,
                       Colour colour);

    // The glyph of codePoint as coverage (0 paper .. 255 ink) of each pixel of a cell of
    // cellWidth x cellHeight pixels, row after row, with the pen at the cell's left edge and
    // the baseline baseline pixels below its top. Smooth glyphs are anti-aliased as a
    // terminal draws them; otherwise one-bit, as the glyph picture draws them. Ink outside
    // the cell is left out.
    std::vector<uint8_t> CellCoverage(char32_t codePoint, int32_t cellWidth, int32_t cellHeight,
                                      int32_t baseline, bool smooth);
    // True when the primary face has a glyph of its own for codePoint.
    bool HasGlyph(char32_t codePoint) const;
    // The file, face and size drawn with: equal for two fonts that draw alike.
    const std::string& FaceKey() const { return faceKey_; }
    // The pen advance of codePoint in pixels, as its face has it.
    int32_t AdvancePixels(char32_t codePoint) { return Glyph(codePoint).advance; }
    // The width of a character cell: the advance of the primary face's 'M'.
    int32_t CellPixels() const { return cell_; }

    int32_t EmPixels() const { return em_; }
    // Distance from the baseline down to the lowest descent, in pixels.
    int32_t DescenderPixels() const { return descender_; }
    // Distance from the top of the character cell to the baseline, in pixels.
    int32_t AscenderPixels() const { return ascender_; }
    // The family fontconfig chose, for messages and tests.
    const std::string& FamilyName() const { return family_; }
    // How many glyphs have been rasterised so far.
    size_t RasterisedCount() const { return rasterised_; }

  private:
    struct Faces;

    // Closes the face and forgets every glyph; the em height becomes size points at dpi.
    void Reset(int32_t size, int32_t dpi);
    const CachedGlyph& Glyph(char32_t codePoint);
    CachedGlyph Rasterise(char32_t codePoint);
    // Takes the metrics and the key of the primary face at its new size.
    void SizeSet(int64_t size64);
    static void Copy(const Raster& target, int32_t x, int32_t y, const CachedGlyph& glyph,
                     Colour colour);

    std::unique_ptr<Faces> faces_;
    int32_t em_ = 0;
    int32_t ascender_ = 0;
    int32_t descender_ = 0;
    int32_t cell_ = 0;
    std::string family_;
    std::string faceKey_;
    size_t rasterised_ = 0;
    std::array<std::unique_ptr<CachedGlyph>, 128> ascii_;
    std::unordered_map<char32_t, CachedGlyph> others_;
};

}  // namespace glyphcast
