/*
 * Finds font faces through fontconfig, rasterises their glyphs with FreeType and draws text as
 * solid runs of colour. Open or OpenFile comes first and sets the size; FitAdvance may then change
 * it, but only while no fallback face is loaded. DrawTextAt asks Glyph for each character, which
 * calls Rasterise on a cache miss, and Copy fills the cached spans into the target. The caches
 * hold glyphs of one size, so whatever changes the size empties them. Nothing here locks, so calls
 * on one GlyphFont that load glyphs must not overlap.
 */
#include "render/glyph_font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>
#include <string>

#include "render/font_configuration.h"

// fontconfig 2.14 loses a few hundred bytes while it parses its configuration files, once per
// process. The leak checker of the sanitizer builds would fail every program that draws text
// for it, so that one library's leaks are waived; leaks of our own are still reported.
#if defined(__SANITIZE_ADDRESS__)
#define GLYPHCAST_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GLYPHCAST_LEAK_CHECKED 1
#endif
#endif
#ifdef GLYPHCAST_LEAK_CHECKED
// The leak checker's runtime looks this function up by its C name and drops leaks whose stack
// matches the returned pattern.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
#endif

namespace glyphcast {

// Converts points to pixels, rounding halves up: 10 points at 96 dpi give (960 + 36) / 72 = 13,
// and 9 at 100 dpi, exactly 12.5, give 13. A size or dpi of zero or less gives the default.
int32_t GlyphEmPixels(int32_t size, int32_t dpi) {
    if (size <= 0 || dpi <= 0) return kDefaultEmPixels;
    // 64 bits: both factors come from fields the user types.
    int64_t em = (int64_t{size} * dpi + 36) / 72;
    return static_cast<int32_t>(std::min<int64_t>(em, 32767));
}

// Owns the FreeType library and the faces opened from it. Null handles are skipped on destruction,
// so a half-filled object can be dropped when opening fails. Faces are closed before the library,
// which would otherwise free them first and leave the handles dangling.
struct GlyphFont::Faces {
    FT_Library library = nullptr;
    FT_Face primary = nullptr;
    // Faces found for characters the primary face lacks, each loaded once.
    std::vector<FT_Face> fallbacks;
    // Whether fontconfig is asked for a face holding a character the primary face lacks.
    bool lookUpFallbacks = false;

    ~Faces() {
        for (FT_Face face : fallbacks) FT_Done_Face(face);
        if (primary != nullptr) FT_Done_Face(primary);
        if (library != nullptr) FT_Done_FreeType(library);
    }
};

namespace {

struct MatchedFile {
    std::string file;
    int index = 0;
    std::string family;
};

// Adds value under object unless the pattern already says something about it.
void AddIntegerUnlessGiven(FcPattern* pattern, const char* object, int value) {
    FcValue given;
    if (FcPatternGet(pattern, object, 0, &given) != FcResultMatch) {
        FcPatternAddInteger(pattern, object, value);
    }
}

// Asks fontconfig for the best face for the pattern text (a family name, or a whole pattern
// such as "DejaVu Sans Mono:bold") at the pixel size, regular and upright unless the pattern
// says otherwise. With needMonospace, a match that is not fixed-pitch counts as no match;
// with codePoint non-zero, only a face that holds that character counts.
bool MatchFont(const char* patternText, int32_t em, bool needMonospace, char32_t codePoint,
               MatchedFile& out) {
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(patternText));
    if (pattern == nullptr) return false;
    // Any size in the pattern text, as in "Courier-20", is removed first; adding a value only
    // appends it, and the text's own size would stay ahead of em.
    FcPatternDel(pattern, FC_SIZE);
    FcPatternDel(pattern, FC_PIXEL_SIZE);
    FcPatternAddDouble(pattern, FC_PIXEL_SIZE, static_cast<double>(em));
    AddIntegerUnlessGiven(pattern, FC_WEIGHT, FC_WEIGHT_REGULAR);
    AddIntegerUnlessGiven(pattern, FC_SLANT, FC_SLANT_ROMAN);
    FcCharSet* wanted = nullptr;
    if (codePoint != 0) {
        wanted = FcCharSetCreate();
        if (wanted != nullptr) {
            FcCharSetAddChar(wanted, codePoint);
            FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
        }
    }
    // The configuration's aliases and rules come first, then defaults for what is still unset;
    // FcFontMatch expects a pattern prepared by both.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (wanted != nullptr) FcCharSetDestroy(wanted);
    if (match == nullptr) return false;

    bool ok = true;
    FcChar8* file = nullptr;
    if (FcPatternGetString(match, FC_FILE, 0, &file) != FcResultMatch || file == nullptr)
        ok = false;
    // A face that states no spacing counts as proportional. Fixed-pitch and character-cell faces
    // pass the test; dual-width ones fall below FC_MONO.
    int spacing = FC_PROPORTIONAL;
    FcPatternGetInteger(match, FC_SPACING, 0, &spacing);
    if (needMonospace && spacing < FC_MONO) ok = false;
    if (ok && codePoint != 0) {
        // fontconfig returns the closest face even when none holds the character, so the match's
        // own character set decides.
        FcCharSet* has = nullptr;
        if (FcPatternGetCharSet(match, FC_CHARSET, 0, &has) != FcResultMatch ||
            !FcCharSetHasChar(has, codePoint)) {
            ok = false;
        }
    }
    if (ok) {
        // The strings belong to match and are copied before it is destroyed. A failed match leaves
        // out as it was.
        out.file = reinterpret_cast<const char*>(file);
        out.index = 0;
        FcPatternGetInteger(match, FC_INDEX, 0, &out.index);
        FcChar8* name = nullptr;
        if (FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch && name != nullptr) {
            out.family = reinterpret_cast<const char*>(name);
        }
    }
    FcPatternDestroy(match);
    return ok;
}

// Returns a face the caller must close, or null. A bitmap-only face without a strike of that size
// is turned down here, as FreeType cannot scale it.
FT_Face LoadFace(FT_Library library, const MatchedFile& matched, int32_t em) {
    FT_Face face = nullptr;
    if (FT_New_Face(library, matched.file.c_str(), matched.index, &face) != 0) return nullptr;
    if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(em)) != 0) {
        FT_Done_Face(face);
        return nullptr;
    }
    return face;
}

}  // namespace

// Returns the file of the closest face, or an empty string. Fixed pitch is asked for but, unlike
// in MatchFont, not checked on the answer.
std::string MatchMonospaceFile(const char* patternText, int& index) {
    index = 0;
    if (!FontConfigurationUsable()) return {};
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(patternText));
    if (pattern == nullptr) return {};
    FcPatternAddInteger(pattern, FC_SPACING, FC_MONO);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (match == nullptr) return {};
    std::string file;
    FcChar8* name = nullptr;
    if (FcPatternGetString(match, FC_FILE, 0, &name) == FcResultMatch && name != nullptr) {
        file = reinterpret_cast<const char*>(name);
    }
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    FcPatternDestroy(match);
    return file;
}

// Tests the syntax only: a well-formed name passes even if no such font is installed.
// NamesKnownFamily answers that question.
bool IsFontPattern(const std::string& text) {
    if (text.empty()) return false;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(text.c_str()));
    if (pattern == nullptr) return false;
    FcPatternDestroy(pattern);
    return true;
}

namespace {

// The file fontconfig matches for a parsed pattern, or "".
std::string MatchedFileOf(FcPattern* pattern) {
    FcPattern* copy = FcPatternDuplicate(pattern);
    if (copy == nullptr) return {};
    FcConfigSubstitute(nullptr, copy, FcMatchPattern);
    FcDefaultSubstitute(copy);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, copy, &result);
    FcPatternDestroy(copy);
    if (match == nullptr) return {};
    std::string file;
    FcChar8* name = nullptr;
    if (FcPatternGetString(match, FC_FILE, 0, &name) == FcResultMatch && name != nullptr) {
        file = reinterpret_cast<const char*>(name);
    }
    FcPatternDestroy(match);
    return file;
}

// Lists the fonts of that family instead of asking for the best match, which would answer with
// some other face for a name that is not installed.
bool IsInstalledFamily(const FcChar8* family) {
    FcPattern* wanted = FcPatternCreate();
    if (wanted == nullptr) return false;
    FcPatternAddString(wanted, FC_FAMILY, family);
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* fonts = FcFontList(nullptr, wanted, objects);
    const bool found = fonts != nullptr && fonts->nfont > 0;
    if (fonts != nullptr) FcFontSetDestroy(fonts);
    if (objects != nullptr) FcObjectSetDestroy(objects);
    FcPatternDestroy(wanted);
    return found;
}

}  // namespace

// Every family in the pattern must be known, so one unknown name in a list is enough for false. A
// pattern without a family, such as ":bold", gives true, as the loop has nothing to refuse.
bool NamesKnownFamily(const std::string& text) {
    if (!FontConfigurationUsable()) return false;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(text.c_str()));
    if (pattern == nullptr) return false;
    bool known = true;
    FcChar8* family = nullptr;
    for (int i = 0; known && FcPatternGetString(pattern, FC_FAMILY, i, &family) == FcResultMatch;
         ++i) {
        if (IsInstalledFamily(family)) continue;
        // Not installed under that name: it counts when it leads elsewhere than a name that
        // surely means nothing.
        FcPattern* alone = FcPatternCreate();
        FcPattern* nonsense = FcPatternCreate();
        if (alone == nullptr || nonsense == nullptr) {
            known = false;
        } else {
            FcPatternAddString(alone, FC_FAMILY, family);
            FcPatternAddString(nonsense, FC_FAMILY,
                               reinterpret_cast<const FcChar8*>("glyphcast no such family"));
            // An alias set up for a missing family leads to another file than the nonsense name,
            // which gets the general fallback. If both end at the same file, the name counts as
            // unknown.
            known = MatchedFileOf(alone) != MatchedFileOf(nonsense);
        }
        if (alone != nullptr) FcPatternDestroy(alone);
        if (nonsense != nullptr) FcPatternDestroy(nonsense);
    }
    FcPatternDestroy(pattern);
    return known;
}

GlyphFont::GlyphFont() = default;
GlyphFont::~GlyphFont() = default;

// Drops the faces and the glyphs drawn from them before a new font is tried, so after a failed
// open the object draws blanks, not the old font. References handed out by Glyph end here.
void GlyphFont::Reset(int32_t size, int32_t dpi) {
    faces_.reset();
    ascii_ = {};
    others_.clear();
    rasterised_ = 0;
    em_ = GlyphEmPixels(size, dpi);
}

Outcome GlyphFont::Open(int32_t size, int32_t dpi, const std::string& pattern) {
    Reset(size, dpi);
    // A configuration fontconfig would read forever is never handed to it.
    if (Outcome usable = FontConfigurationUsable(); !usable) {
        return Outcome::Failure(usable.reason() + "; no font can be looked up");
    }
    // Filled here and moved into faces_ only on success, so a return in between frees whatever was
    // opened.
    auto faces = std::make_unique<Faces>();
    if (FT_Init_FreeType(&faces->library) != 0) {
        faces->library = nullptr;
        return Outcome::Failure("the font system could not start");
    }
    // "Courier" first; fontconfig answers every request with something, so a face that is not
    // fixed-pitch means Courier is missing and any monospace face is the better choice. A
    // pattern the user gave is taken as fontconfig matches it: it may name a face of any kind.
    struct Candidate {
        const char* family;
        bool needMonospace;
    };
    const Candidate defaults[] = {
        {kDefaultFontPattern, true}, {"monospace", true}, {"monospace", false}};
    const Candidate chosen[] = {{pattern.c_str(), false}};
    // Only the exact default name gets the chain of substitutes; for anything else one failed
    // match or load ends the search.
    const bool isDefault = pattern == kDefaultFontPattern;
    const std::span<const Candidate> candidates =
        isDefault ? std::span<const Candidate>(defaults) : std::span<const Candidate>(chosen);
    for (const auto& candidate : candidates) {
        MatchedFile matched;
        if (!MatchFont(candidate.family, em_, candidate.needMonospace, 0, matched)) continue;
        FT_Face face = LoadFace(faces->library, matched, em_);
        if (face == nullptr) continue;
        faces->primary = face;
        family_ = matched.family;
        faceKey_ = matched.file + "#" + std::to_string(matched.index);
        break;
    }
    if (faces->primary == nullptr) {
        if (isDefault) return Outcome::Failure("no usable font was found");
        return Outcome::Failure("no usable font matches \"" + pattern + "\"");
    }
    faces->lookUpFallbacks = true;
    faces_ = std::move(faces);
    // SizeSet reads faces_ and extends faceKey_, so both are set before.
    SizeSet(int64_t{em_} * 64);
    return Outcome::Success();
}

// Loads the first face of one given file without asking fontconfig. lookUpFallbacks stays false,
// so a character the file lacks is drawn with its own missing-character glyph.
Outcome GlyphFont::OpenFile(const std::string& file, int32_t size, int32_t dpi) {
    Reset(size, dpi);
    auto faces = std::make_unique<Faces>();
    if (FT_Init_FreeType(&faces->library) != 0) {
        faces->library = nullptr;
        return Outcome::Failure("the font system could not start");
    }
    const MatchedFile matched{file, 0, {}};
    faces->primary = LoadFace(faces->library, matched, em_);
    if (faces->primary == nullptr)
        return Outcome::Failure("the font " + file + " cannot be loaded");
    family_ = faces->primary->family_name != nullptr ? faces->primary->family_name : "";
    faceKey_ = file + "#0";
    faces_ = std::move(faces);
    SizeSet(int64_t{em_} * 64);
    return Outcome::Success();
}

// Takes over the metrics of the size just set on the primary face and must run after each change
// of it. Values come in 64ths of a pixel; adding 32 before the shift rounds to the nearest, so 864
// (13.5) becomes 14.
void GlyphFont::SizeSet(int64_t size64) {
    const FT_Face face = faces_->primary;
    // Scalable faces have their metrics rounded to whole pixels once a size is set.
    ascender_ = static_cast<int32_t>((face->size->metrics.ascender + 32) >> 6);
    descender_ = static_cast<int32_t>((-face->size->metrics.descender + 32) >> 6);
    // Loaded as Rasterise loads glyphs, so that the primary face's 'M' advances exactly this.
    cell_ = static_cast<int32_t>((face->size->metrics.max_advance + 32) >> 6);
    if (FT_Load_Char(face, 'M', FT_LOAD_TARGET_MONO) == 0) {
        cell_ = static_cast<int32_t>((face->glyph->advance.x + 32) >> 6);
    }
    // An earlier size is cut off first, so refitting replaces "@832" with "@862" and does not
    // append.
    faceKey_ = faceKey_.substr(0, faceKey_.find('@')) + "@" + std::to_string(size64);
}

// Resizes the open font so that 'M' advances by advancePixels, measuring at 64 pixels and scaling
// from there. An advance of 38 with 8 wanted gives 64 * 8 / 38 = 13.47 pixels, or 862 in 64ths.
Outcome GlyphFont::FitAdvance(int32_t advancePixels) {
    // Fallback faces keep the size they were loaded at, so fitting is refused once there is one.
    if (!faces_ || !faces_->fallbacks.empty()) return Outcome::Failure("no font is open");
    const FT_Face face = faces_->primary;
    if (FT_Set_Pixel_Sizes(face, 0, 64) != 0 || FT_Load_Char(face, 'M', FT_LOAD_DEFAULT) != 0) {
        return Outcome::Failure("the font cannot be sized");
    }
    const double advance64 = static_cast<double>(face->glyph->advance.x) / 64.0;
    const double em = advance64 > 0 ? 64.0 * advancePixels / advance64 : 13.0;
    const auto size64 = static_cast<FT_F26Dot6>(std::lround(em * 64));
    if (FT_Set_Char_Size(face, 0, size64, 72, 72) != 0) {
        return Outcome::Failure("the font cannot be sized");
    }
    ascii_ = {};
    others_.clear();
    rasterised_ = 0;
    em_ = static_cast<int32_t>(std::lround(em));
    SizeSet(size64);
    return Outcome::Success();
}

// Asks the primary face alone: false does not mean that Glyph would find no fallback for the
// character.
bool GlyphFont::HasGlyph(char32_t codePoint) const {
    return faces_ && FT_Get_Char_Index(faces_->primary, codePoint) != 0;
}

// Returns the cached glyph, rasterising on first use. ASCII sits in a table indexed by code, the
// rest in a map. Blank and missing results are cached too, so a character no face holds costs one
// fontconfig lookup, not one per use.
const CachedGlyph& GlyphFont::Glyph(char32_t codePoint) {
    if (codePoint < 128) {
        std::unique_ptr<CachedGlyph>& slot = ascii_[codePoint];
        if (!slot) slot = std::make_unique<CachedGlyph>(Rasterise(codePoint));
        return *slot;
    }
    auto found = others_.find(codePoint);
    if (found != others_.end()) return found->second;
    return others_.emplace(codePoint, Rasterise(codePoint)).first->second;
}

// Turns one character into horizontal ink runs, placed relative to the left edge and top of its
// line. The face is chosen in order: the primary, the fallbacks already loaded, then one
// fontconfig finds. Without an open font the glyph is blank.
CachedGlyph GlyphFont::Rasterise(char32_t codePoint) {
    CachedGlyph glyph;
    if (!faces_) return glyph;
    ++rasterised_;
    FT_Face face = faces_->primary;
    FT_UInt index = FT_Get_Char_Index(face, codePoint);
    if (index == 0 && codePoint != 0) {
        // Another face may hold the character: one loaded already, or one fontconfig finds.
        for (FT_Face other : faces_->fallbacks) {
            if (FT_UInt i = FT_Get_Char_Index(other, codePoint); i != 0) {
                face = other;
                index = i;
                break;
            }
        }
        MatchedFile matched;
        if (index == 0 && faces_->lookUpFallbacks &&
            MatchFont("monospace", em_, false, codePoint, matched)) {
            if (FT_Face other = LoadFace(faces_->library, matched, em_); other != nullptr) {
                // Stored before the check, so that Faces owns and closes it even if the character
                // is not in it after all.
                faces_->fallbacks.push_back(other);
                if (FT_UInt i = FT_Get_Char_Index(other, codePoint); i != 0) {
                    face = other;
                    index = i;
                }
            }
        }
        // Still missing: the primary face's own missing-character glyph (index 0) stands in.
    }
    if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) {
        glyph.advance = static_cast<int32_t>((face->size->metrics.max_advance + 32) >> 6);
        return glyph;
    }
    FT_GlyphSlot slot = face->glyph;
    glyph.advance = static_cast<int32_t>((slot->advance.x + 32) >> 6);
    const FT_Bitmap& bitmap = slot->bitmap;
    if (bitmap.pixel_mode != FT_PIXEL_MODE_MONO || bitmap.buffer == nullptr) return glyph;

    // A glyph of another face (often wider: a CJK face's replacement character takes two
    // cells) is centred in the cell and clipped to it, so that it covers no neighbour.
    const bool fitted = face != faces_->primary;
    const int32_t shift = fitted ? (cell_ - glyph.advance) / 2 : 0;
    const int32_t originX = slot->bitmap_left + shift;
    // Row 0 is the ascender line, not the baseline: with an ascender of 12 and a bitmap_top of 9,
    // the first bitmap row is row 3.
    const int32_t originY = ascender_ - slot->bitmap_top;
    bool any = false;
    for (unsigned row = 0; row < bitmap.rows; ++row) {
        const unsigned char* bits =
            bitmap.buffer + static_cast<ptrdiff_t>(row) * static_cast<ptrdiff_t>(bitmap.pitch);
        unsigned col = 0;
        while (col < bitmap.width) {
            // Eight pixels share a byte, leftmost in the highest bit: column 10 is byte 1, mask
            // 0x20.
            auto ink = [&](unsigned c) { return (bits[c >> 3] & (0x80u >> (c & 7))) != 0; };
            if (!ink(col)) {
                ++col;
                continue;
            }
            unsigned start = col;
            while (col < bitmap.width && ink(col)) ++col;
            // A row of bits 01110010 gives two spans: start 1 with length 3 and start 6 with
            // length 1.
            InkSpan span{originY + static_cast<int32_t>(row), originX + static_cast<int32_t>(start),
                         static_cast<int32_t>(col - start)};
            if (fitted) {
                const int32_t from = std::max(span.dx, 0);
                const int32_t to = std::min(span.dx + span.length, cell_);
                if (from >= to) continue;
                span.dx = from;
                span.length = to - from;
            }
            glyph.spans.push_back(span);
            // The first span sets the box and later ones widen it. right and bottom lie one past
            // the last inked pixel, as Copy's bounds tests expect.
            if (!any) {
                glyph.left = span.dx;
                glyph.right = span.dx + span.length;
                glyph.top = span.dy;
                glyph.bottom = span.dy + 1;
                any = true;
            } else {
                glyph.left = std::min(glyph.left, span.dx);
                glyph.right = std::max(glyph.right, span.dx + span.length);
                glyph.top = std::min(glyph.top, span.dy);
                glyph.bottom = std::max(glyph.bottom, span.dy + 1);
            }
        }
    }
    return glyph;
}

// Draws one character of the primary face into a cell of its own, one byte per pixel, without the
// cache, the fallbacks or centring. A side of zero or less, or above kMaxSide, gives an empty
// vector; other failures give a cell of zeros.
std::vector<uint8_t> GlyphFont::CellCoverage(char32_t codePoint, int32_t cellWidth,
                                             int32_t cellHeight, int32_t baseline, bool smooth) {
    std::vector<uint8_t> cell;
    if (cellWidth <= 0 || cellHeight <= 0 || cellWidth > kMaxSide || cellHeight > kMaxSide) {
        return cell;
    }
    cell.assign(static_cast<size_t>(cellWidth) * static_cast<size_t>(cellHeight), 0);
    if (!faces_) return cell;
    FT_Face face = faces_->primary;
    const FT_UInt index = FT_Get_Char_Index(face, codePoint);
    const FT_Int32 flags = FT_LOAD_RENDER | (smooth ? FT_LOAD_TARGET_NORMAL : FT_LOAD_TARGET_MONO);
    if (FT_Load_Glyph(face, index, flags) != 0) return cell;
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    if (bitmap.buffer == nullptr) return cell;
    const bool mono = bitmap.pixel_mode == FT_PIXEL_MODE_MONO;
    if (!mono && bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) return cell;
    for (unsigned row = 0; row < bitmap.rows; ++row) {
        const int64_t y = int64_t{baseline} - slot->bitmap_top + row;
        if (y < 0 || y >= cellHeight) continue;
        const unsigned char* bits =
            bitmap.buffer + static_cast<ptrdiff_t>(row) * static_cast<ptrdiff_t>(bitmap.pitch);
        for (unsigned col = 0; col < bitmap.width; ++col) {
            const int64_t x = int64_t{slot->bitmap_left} + col;
            if (x < 0 || x >= cellWidth) continue;
            const uint8_t value =
                mono ? ((bits[col >> 3] & (0x80u >> (col & 7))) != 0 ? 255 : 0) : bits[col];
            cell[static_cast<size_t>(y) * static_cast<size_t>(cellWidth) + static_cast<size_t>(x)] =
                value;
        }
    }
    return cell;
}

// Fills the glyph's runs into the picture, with x and y at the left end and top of the line. The
// box decides first: wholly outside draws nothing, wholly inside skips clipping, and only a glyph
// across an edge is clipped run by run.
void GlyphFont::Copy(const Raster& target, int32_t x, int32_t y, const CachedGlyph& glyph,
                     Colour colour) {
    const int64_t width = target.width;
    const int64_t height = target.height;
    const int64_t left = int64_t{x} + glyph.left;
    const int64_t top = int64_t{y} + glyph.top;
    const int64_t right = int64_t{x} + glyph.right;
    const int64_t bottom = int64_t{y} + glyph.bottom;
    if (right <= 0 || bottom <= 0 || left >= width || top >= height) return;
    Colour* pixels = target.pixels;
    if (left >= 0 && top >= 0 && right <= width && bottom <= height) {
        // The whole glyph lies inside the picture: straight copies, no clipping per span.
        for (const InkSpan& span : glyph.spans) {
            Colour* at = pixels + (y + span.dy) * width + (x + span.dx);
            std::fill_n(at, span.length, colour);
        }
        return;
    }
    for (const InkSpan& span : glyph.spans) {
        int64_t row = int64_t{y} + span.dy;
        if (row < 0 || row >= height) continue;
        // With x at -3, a run at dx 1 of length 5 covers -2 to 3 and is cut to 0 to 3.
        int64_t from = std::max<int64_t>(int64_t{x} + span.dx, 0);
        int64_t to = std::min<int64_t>(int64_t{x} + span.dx + span.length, width);
        if (from < to) std::fill(pixels + row * width + from, pixels + row * width + to, colour);
    }
}

// Draws UTF-8 text from x, with y as the top of the line, and returns the pen after the last
// character. Each code point moves the pen by cell_, whatever its glyph's own advance: three
// characters from x 10 with a cell of 8 end at 34.
int32_t GlyphFont::DrawTextAt(const Raster& target, int32_t x, int32_t y, std::string_view text,
                              Colour colour) {
    int32_t pen = x;
    size_t pos = 0;
    while (pos < text.size()) {
        unsigned char lead = static_cast<unsigned char>(text[pos]);
        char32_t codePoint;
        if (lead < 0x80) {
            codePoint = lead;
            ++pos;
        } else {
            codePoint = NextCodePoint(text, pos);
        }
        const CachedGlyph& glyph = Glyph(codePoint);
        // Without pixels nothing is drawn, but the glyphs are still cached and the pen still
        // moves, so the call measures the text.
        if (target.pixels != nullptr) Copy(target, pen, y, glyph, colour);
        pen += cell_;
    }
    return pen;
}

}  // namespace glyphcast
