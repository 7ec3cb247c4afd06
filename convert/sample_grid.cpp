#include "convert/sample_grid.h"

#include <array>
#include <bit>
#include <new>
#include <utility>

#include "base/text_rules.h"
#include "convert/cell_matcher.h"
#include "convert/pending_matcher.h"
#include "convert/shape_sampling.h"
#include "image/exif_orientation.h"
#include "image/orient.h"
#include "image/picture_load.h"

namespace glyphcast {
namespace {

// The weights are given by bit pattern, not by decimal literal: the red weight is one unit in
// the last place above the double nearest to 0.299, and the grey levels of the existing
// outputs depend on exactly these values.
constexpr double kRedWeight = std::bit_cast<double>(uint64_t{0x3FD322D0E560418A});
constexpr double kGreenWeight = std::bit_cast<double>(uint64_t{0x3FE2C8B439581062});
constexpr double kBlueWeight = std::bit_cast<double>(uint64_t{0x3FBD2F1A9FBE76C9});

// Upper end (inclusive) of each ramp character's range of grey levels, dark to light.
struct RampRange {
    int upTo;
    char character;
};
constexpr RampRange kRampRanges[] = {
    {25, '#'},  {50, 'R'},  {75, 'P'},  {100, '&'}, {125, '$'},
    {150, '*'}, {175, '+'}, {200, '~'}, {225, '-'}, {255, '.'},
};

constexpr std::array<char, 256> MakeRampTable() {
    std::array<char, 256> table{};
    int level = 0;
    for (const RampRange& range : kRampRanges) {
        for (; level <= range.upTo; ++level) table[static_cast<size_t>(level)] = range.character;
    }
    return table;
}
constexpr std::array<char, 256> kRampTable = MakeRampTable();

// Only the three colour channels are kept, whatever the slot holds in the top byte.
constexpr Colour kChannels = 0x00FFFFFF;

}  // namespace

Colour Luma(Colour colour) {
    // One rounding per operation, in this order; the build forbids contracting a multiply and
    // an add into one fused operation, which would round once instead of twice.
    double sum = static_cast<double>(RedOf(colour)) * kRedWeight;
    sum = sum + static_cast<double>(GreenOf(colour)) * kGreenWeight;
    sum = sum + static_cast<double>(BlueOf(colour)) * kBlueWeight;
    auto grey = static_cast<uint32_t>(sum);  // truncation toward zero
    return MakeColour(grey, grey, grey);
}

char RampChar(int level) {
    if (level < 0) level = 0;
    if (level > 255) level = 255;
    return kRampTable[static_cast<size_t>(level)];
}

void ReleaseSampleGrid(SampleGrid& grid) {
    grid.columns = 0;
    grid.invert = false;
    grid.rows = 0;
    // swap with empty vectors so that the memory really goes back, not just the size.
    std::vector<Colour>().swap(grid.grey);
    std::vector<Colour>().swap(grid.colour);
    std::string().swap(grid.fixedChar);
    grid.matcher.reset();
    std::string().swap(grid.characters);
}

namespace {

int TurnOrientation(int32_t quarterTurns) {
    // The orientation tags that show a stored picture turned clockwise by 1, 2 and 3 quarters.
    constexpr int kOrientations[] = {1, 6, 3, 8};
    return kOrientations[((quarterTurns % 4) + 4) % 4];
}

}  // namespace

GridSize SampleGridSize(int32_t width, int32_t height, int32_t percentage) {
    // The division by 100 comes first and truncates; 64 bits keep a large percentage of a
    // large picture from wrapping before it is compared with what a slot can hold.
    const int64_t scaledWidth = int64_t{percentage} * (width / 100);
    const int64_t scaledHeight = int64_t{percentage} * (height / 100);
    const bool resizable =
        scaledWidth > 0 && scaledHeight > 0 && scaledWidth <= kMaxSide && scaledHeight <= kMaxSide;
    if (!resizable) return {width, height};
    return {static_cast<int32_t>(scaledWidth), static_cast<int32_t>(scaledHeight)};
}

GridSize SampleGridSize(int32_t width, int32_t height, const SampleSettings& settings) {
    return settings.characters ? CharacterGridSize(width, height, *settings.characters)
                               : SampleGridSize(width, height, settings.percentage);
}

Result<Picture> LoadGridPicture(const std::string& sourcePath, const SampleSettings& settings,
                                ConversionMode mode, SampleGrid& grid) {
    ReleaseSampleGrid(grid);
    grid.mode = mode;
    grid.invert = settings.invert;
    const bool matchable = mode == ConversionMode::kMonochrome || mode == ConversionMode::kColoured;
    if (settings.matcher && matchable && settings.matcher->Shapes().Complete()) {
        grid.matcher = settings.matcher;
    }
    // A matcher still being made is waited for after the load, which takes its promised
    // sub-cell grid meanwhile.
    const PendingMatcher* pending = !grid.matcher && matchable && settings.pendingMatcher
                                        ? settings.pendingMatcher.get()
                                        : nullptr;
    bool subCells = grid.matcher != nullptr || pending != nullptr;
    // A matched grid is loaded at its sub-cell resolution; a grid too large for that keeps
    // the ramp.
    int32_t subColumns = 1;
    int32_t subRows = 1;
    if (grid.matcher) {
        subColumns = grid.matcher->Shapes().subColumns;
        subRows = grid.matcher->Shapes().subRows;
    } else if (pending) {
        subColumns = pending->SubColumns();
        subRows = pending->SubRows();
    }
    subCells = subCells && subColumns > 0 && subRows > 0;

    // The picture is rescaled while it is decoded, to the size the grid needs for the
    // picture's own size; an equal size is loaded without resampling. A rescaled picture that
    // cannot be had fails the load, rather than carrying on with the full-size picture and a
    // different result.
    const int turnOrientation = TurnOrientation(settings.quarterTurns);
    const bool sidesSwapped = OrientationSwapsSides(turnOrientation);
    const SizeRule gridSize = [&settings, &subCells, subColumns, subRows,
                               sidesSwapped](PictureSize own) {
        if (sidesSwapped) std::swap(own.width, own.height);
        const GridSize size = SampleGridSize(own.width, own.height, settings);
        int64_t width = int64_t{size.columns} * subColumns;
        int64_t height = int64_t{size.rows} * subRows;
        // The picture is loaded unturned, so a turn of it that swaps the sides asks for the
        // grid's sides swapped.
        const auto asLoaded = [sidesSwapped](int64_t w, int64_t h) {
            return sidesSwapped ? PictureSize{static_cast<int32_t>(h), static_cast<int32_t>(w)}
                                : PictureSize{static_cast<int32_t>(w), static_cast<int32_t>(h)};
        };
        // Past about sixteen million sub-cells (a grid of 1000 x 900 characters) a matched
        // grid would take longer to sample than anyone would wait for text that large.
        constexpr int64_t kMostSubCells = int64_t{1} << 24;
        if (!subCells || width > kMaxSide || height > kMaxSide || width * height > kMostSubCells) {
            subCells = false;
            width = size.columns;
            height = size.rows;
        }
        return asLoaded(width, height);
    };
    // A grid asked in characters is a converter's own size, whose output need not match the
    // window's: a JPEG may then be decoded at a fraction of its size first, and to brightness
    // alone where the characters are matched in mode 1, which reads nothing else.
    RescaleFidelity fidelity = RescaleFidelity::kExact;
    if (settings.characters) {
        fidelity = subCells && mode == ConversionMode::kMonochrome
                       ? RescaleFidelity::kApproximateGrey
                       : RescaleFidelity::kApproximate;
    }
    Result<Picture> loaded = LoadPictureResized(sourcePath, gridSize, fidelity);
    if (!loaded) return loaded;
    if (Outcome turned = OrientPicture(turnOrientation, loaded->buffer); !turned) return turned;

    if (pending) {
        grid.matcher = pending->Get();
        const bool usable = grid.matcher && grid.matcher->Shapes().Complete() &&
                            grid.matcher->Shapes().subColumns == subColumns &&
                            grid.matcher->Shapes().subRows == subRows;
        if (!usable && subCells) {
            // Loaded for sub-cells no matcher can use: loaded again for the ramp.
            SampleSettings ramp = settings;
            ramp.matcher.reset();
            ramp.pendingMatcher.reset();
            return LoadGridPicture(sourcePath, ramp, mode, grid);
        }
        if (!usable) grid.matcher.reset();
    }
    if (!subCells) grid.matcher.reset();

    // A picture loaded at its own size (a rule of a side no slot can hold) has no sub-cells
    // to match.
    int32_t columns = loaded->width();
    int32_t rows = loaded->height();
    if (grid.matcher) {
        if (columns % subColumns != 0 || rows % subRows != 0) {
            grid.matcher.reset();
        } else {
            columns /= subColumns;
            rows /= subRows;
        }
    }
    const size_t cells = static_cast<size_t>(columns) * static_cast<size_t>(rows);
    try {
        grid.grey.assign(cells, 0);
        if (mode == ConversionMode::kColoured) grid.colour.assign(cells, 0);
        if (grid.matcher) grid.characters.assign(cells, ' ');
    } catch (const std::bad_alloc&) {
        ReleaseSampleGrid(grid);
        return Outcome::Failure("out of memory");
    }
    grid.columns = columns;
    grid.rows = rows;
    return loaded;
}

void SampleGridRow(const Colour* row, int32_t y, SampleGrid& grid) {
    const size_t start = grid.Index(0, y);
    if (y < 0 || y >= grid.rows || grid.grey.size() < start + static_cast<size_t>(grid.columns)) {
        return;
    }
    Colour* grey = grid.grey.data() + start;
    // 255 - v is v with its eight bits flipped; a grey level sits in all three channels.
    const Colour flip = grid.invert ? kChannels : 0;
    switch (grid.mode) {
        case ConversionMode::kMonochrome:
            for (int32_t x = 0; x < grid.columns; ++x) *grey++ = Luma(row[x]) ^ flip;
            break;
        case ConversionMode::kColoured: {
            if (grid.colour.size() != grid.grey.size()) break;
            Colour* colour = grid.colour.data() + start;
            for (int32_t x = 0; x < grid.columns; ++x) {
                const Colour pixel = row[x] & kChannels;
                *colour++ = pixel;
                *grey++ = Luma(pixel) ^ flip;
            }
            break;
        }
        case ConversionMode::kFixedCharacter:
            for (int32_t x = 0; x < grid.columns; ++x) *grey++ = row[x] & kChannels;
            break;
        default:
            // Any other mode stores nothing; the pass still visits every cell.
            break;
    }
}

void SampleGridFrom(const Raster& picture, const std::string& sourcePath, SampleGrid& grid,
                    RunHost& host) {
    const Raster& raster = picture;
    if (grid.matcher) {
        const int64_t subColumns = grid.matcher->Shapes().subColumns;
        const int64_t subRows = grid.matcher->Shapes().subRows;
        const bool sized =
            raster.pixels != nullptr && raster.width == int64_t{grid.columns} * subColumns &&
            raster.height == int64_t{grid.rows} * subRows &&
            grid.characters.size() == grid.grey.size() &&
            grid.grey.size() ==
                static_cast<size_t>(grid.columns) * static_cast<size_t>(grid.rows) &&
            (grid.mode != ConversionMode::kColoured || grid.colour.size() == grid.grey.size());
        if (sized) SampleCellsByShape(raster, grid);
        host.Status(" Converting '" + FilePart(sourcePath) + "'...");
        host.ProgressRange(grid.columns * grid.rows);
        return;
    }
    // The grid was sized from this very picture; the check only keeps a caller that skipped
    // the first phase from reading past either buffer.
    const bool matches =
        raster.pixels != nullptr && raster.width == grid.columns && raster.height == grid.rows &&
        grid.grey.size() == static_cast<size_t>(grid.columns) * static_cast<size_t>(grid.rows);
    if (matches && grid.columns > 0 && grid.rows > 0) {
        if (grid.mode == ConversionMode::kFixedCharacter) {
            // Nothing can change the setting while the grid is sampled (no events are
            // handled here), so one reading stands for every cell's.
            grid.fixedChar = host.FixedChar();
        }
        for (int32_t y = 0; y < grid.rows; ++y) SampleGridRow(raster.Row(y), y, grid);
    }
    host.Status(" Converting '" + FilePart(sourcePath) + "'...");
    host.ProgressRange(grid.columns * grid.rows);
}

}  // namespace glyphcast
