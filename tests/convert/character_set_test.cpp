// The characters of a set given as UTF-8 text.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/glyph_shapes.h"

namespace glyphcast {
namespace {

// Bytes that form no valid character are dropped alone: in the cut sequence, E2 82 goes but the
// "b" after it stays.
TEST(CharacterSetTest, TextSplitsIntoTheCharactersACellCanShow) {
    using Set = std::vector<std::string>;
    // Some literals are split because a hex escape takes every hex digit that follows: "\x82b"
    // would read as one oversized escape, not byte 82 and then "b".
    const struct {
        const char* name;
        std::string text;
        Set characters;
    } cases[] = {
        {"ascii", " .:#", {" ", ".", ":", "#"}},
        {"repeats kept once, first place", "aba", {"a", "b"}},
        {"multi-byte",
         " \xE2\x96\x80\xC3\xA9\xF0\x9F\x98\x80",
         {" ", "\xE2\x96\x80", "\xC3\xA9", "\xF0\x9F\x98\x80"}},
        {"cut sequence",
         "a\xE2\x82"
         "b",
         {"a", "b"}},
        {"stray continuation",
         "\x80"
         "a\xBF",
         {"a"}},
        {"overlong form",
         "\xC0\x80"
         "a",
         {"a"}},
        {"encoded surrogate",
         "\xED\xA0\x80"
         "a",
         {"a"}},
        {"control characters",
         "\t\n\x1B"
         "a\x7F",
         {"a"}},
        {"a real replacement character", "\xEF\xBF\xBD", {"\xEF\xBF\xBD"}},
        {"nothing", "", {}},
    };
    // Vector equality also checks order and count, so "aba" giving {"b", "a"} would fail.
    for (const auto& c : cases) EXPECT_EQ(CharactersOf(c.text), c.characters) << c.name;
}

}  // namespace
}  // namespace glyphcast
