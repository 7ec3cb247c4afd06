// The Load Image requester's pattern list: one entry per format the program reads, one for
// all of them, and "Alle Dateien" last.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/load_image.h"
#include "desktop/requester_patterns.h"

namespace glyphcast {
namespace {

// Compares the parsed list with nine literal descriptions in order, then checks it against itself:
// the place of the last entry, and the all-pictures wildcards against those of the single formats.
TEST(LoadPatterns, OneEntryPerFormatThenAllPicturesThenAllFilesLast) {
    const std::vector<RequesterPattern> patterns = ParseRequesterPatterns(kLoadPatterns);
    const std::vector<std::string> descriptions = {
        "BMP (*.BMP)",   "JPEG (*.JPG;*.JPEG)", "PNG (*.PNG)",
        "Targa (*.TGA)", "TIFF (*.TIF;*.TIFF)", "GIF (*.GIF)",
        "WebP (*.WEBP)", "All pictures",        "Alle Dateien (*.*)"};
    // An ASSERT because the loop indexes both lists by one size and the code below reads the
    // second entry from the end.
    ASSERT_EQ(patterns.size(), descriptions.size());
    for (size_t i = 0; i < patterns.size(); ++i) {
        EXPECT_EQ(patterns[i].description, descriptions[i]) << i;
    }
    EXPECT_EQ(patterns.back().wildcards, std::vector<std::string>{"*.*"});
    // The constant is a zero-based index, so nine entries make it 8.
    EXPECT_EQ(kLoadPatternAllFiles, static_cast<int>(patterns.size()) - 1);

    // The all-pictures entry holds exactly the wildcards of the formats before it.
    std::multiset<std::string> each_format;
    // Leaves out the last two entries: with nine, i runs from 0 to 6. Adding 2 to i keeps the
    // unsigned size from wrapping on a short list.
    for (size_t i = 0; i + 2 < patterns.size(); ++i) {
        each_format.insert(patterns[i].wildcards.begin(), patterns[i].wildcards.end());
    }
    const RequesterPattern& all = patterns[patterns.size() - 2];
    // Multisets ignore order but count repeats, so a wildcard listed twice on one side fails.
    EXPECT_EQ(std::multiset<std::string>(all.wildcards.begin(), all.wildcards.end()), each_format);
}

TEST(LoadPatterns, AllPicturesMatchesEveryFormatsNamesInAnyCaseAndNothingElse) {
    // Index 7 is "All pictures" in the order the test above fixes.
    const RequesterPattern all = ParseRequesterPatterns(kLoadPatterns)[7];
    const auto matches = [&all](const std::string& name) {
        for (const std::string& wildcard : all.wildcards) {
            if (WildcardMatches(wildcard, name)) return true;
        }
        return false;
    };
    for (const char* name :
         {"a.bmp", "b.JPG", "c.jpeg", "d.Png", "e.tga", "f.tif", "g.TIFF", "h.gif", "i.WebP"}) {
        EXPECT_TRUE(matches(name)) << name;
    }
    // The last two names contain a known extension without ending in it, so a wildcard has to
    // match the whole name.
    for (const char* name : {"notes.txt", "README", "photo.jpg.part", "archive.webpx"}) {
        EXPECT_FALSE(matches(name)) << name;
    }
}

}  // namespace
}  // namespace glyphcast
