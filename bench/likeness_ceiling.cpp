// How high any choice of characters can get on the likeness measure (bench/likeness.cpp): a
// direct search on the half-cell measure itself, from a start text. Cells are visited in
// raster order; each tries every candidate character and keeps the one whose exact change of
// the summed SSIM map is the largest gain. Sweeps repeat until none changes or the limit.
//
// Usage: likeness_ceiling SOURCE START_TEXT COLUMNS ROWS [--out TEXT] [--sweeps N]
//                         [--candidates K] [--verify N]
// --candidates K tries only the K best of the 95 printable characters by the first-order
// change of the measure (default all 95). --verify N first checks N changes'
// exact gains against the measure computed afresh and fails if one differs.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "bench/likeness_render.h"
#include "bench/likeness_search.h"

namespace glyphcast {
namespace {

using bench::Plane;

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Compares the search's gain with the measure recomputed whole, for random cells (the four
// corners first, where the blurs clamp) and random characters. Returns the largest
// difference in mean SSIM.
double Verify(bench::LikenessSearch& search, int columns, int rows, int count) {
    std::mt19937 random(12345);
    const double pixels = static_cast<double>(columns) * rows * bench::kCellPixels;
    double worst = 0;
    for (int i = 0; i < count; ++i) {
        int row = static_cast<int>(random() % static_cast<unsigned>(rows));
        int column = static_cast<int>(random() % static_cast<unsigned>(columns));
        if (i < 4) {
            row = i % 2 ? rows - 1 : 0;
            column = i / 2 ? columns - 1 : 0;
        }
        const char ch = static_cast<char>(' ' + random() % 95);
        const double before = search.FreshLikeness();
        const double gain = search.Gain(row, column, ch) / pixels;
        search.Put(row, column, ch);
        const double after = search.FreshLikeness();
        worst = std::max(worst, std::fabs(gain - (after - before)));
        worst = std::max(worst, std::fabs(search.TrackedLikeness() - after));
    }
    return worst;
}

int Run(int argc, char** argv) {
    if (argc < 5) {
        std::cerr << "usage: likeness_ceiling SOURCE START_TEXT COLUMNS ROWS [--out TEXT]"
                     " [--sweeps N] [--candidates K] [--verify N]\n";
        return 2;
    }
    const std::string source = argv[1];
    const std::string startPath = argv[2];
    const int columns = std::atoi(argv[3]);
    const int rows = std::atoi(argv[4]);
    std::string outPath;
    int sweeps = 4;
    int candidates = 95;
    int verify = 0;
    for (int i = 5; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--out") {
            outPath = argv[i + 1];
        } else if (option == "--sweeps") {
            sweeps = std::atoi(argv[i + 1]);
        } else if (option == "--candidates") {
            candidates = std::atoi(argv[i + 1]);
        } else if (option == "--verify") {
            verify = std::atoi(argv[i + 1]);
        } else {
            std::cerr << "unknown option " << option << '\n';
            return 2;
        }
    }
    if (columns <= 0 || rows <= 0 || candidates <= 0) return 2;
    const int width = columns * bench::kCellWidth;
    const int height = rows * bench::kCellHeight;

    Plane sourceLinear;
    bench::TextFace face;
    if (!bench::OpenMeasure(source, width, height, sourceLinear, face)) return 1;
    const std::vector<char> start =
        bench::TextCells(bench::ReadTextLines(startPath), columns, rows);
    auto likeness = [&](const std::vector<char>& cells, double sigma) {
        return bench::Likeness(sourceLinear, face.Draw(cells, columns, rows), width, height, sigma);
    };
    std::printf("start: %.4f %.4f\n", likeness(start, bench::kHalfCellSigma),
                likeness(start, bench::kOneCellSigma));

    bench::LikenessSearch search(sourceLinear, columns, rows, face);
    if (verify > 0) {
        search.Start(start);
        const double worst = Verify(search, columns, rows, verify);
        std::printf("verify: %d changes, largest difference %.3g\n", verify, worst);
        if (worst > 1e-9) {
            std::cerr << "the search's gains differ from the measure\n";
            return 1;
        }
    }
    search.Start(start);
    const auto began = std::chrono::steady_clock::now();
    for (int sweep = 1; sweep <= sweeps; ++sweep) {
        const int changed = search.Sweep(candidates);
        const double tracked = search.TrackedLikeness();
        search.Resynchronise();  // the sum afresh, and every cell to be tried again
        std::printf("sweep %d: %.4f (tracked %.6f, afresh %.6f), %d changed, %.1f s\n", sweep,
                    search.TrackedLikeness(), tracked, search.TrackedLikeness(), changed,
                    Seconds(began));
        std::fflush(stdout);
        if (changed == 0) break;
    }
    const std::vector<char>& cells = search.Cells();
    std::printf("final: %.4f %.4f\n", likeness(cells, bench::kHalfCellSigma),
                likeness(cells, bench::kOneCellSigma));

    if (!outPath.empty()) {
        std::ofstream out(outPath, std::ios::binary);
        for (int r = 0; r < rows; ++r) {
            out.write(cells.data() + static_cast<size_t>(r) * columns, columns);
            out.put('\n');
        }
        if (!out) {
            std::cerr << outPath << ": could not be written\n";
            return 1;
        }
    }
    return 0;
}

}  // namespace
}  // namespace glyphcast

int main(int argc, char** argv) {
    return glyphcast::Run(argc, argv);
}
