#pragma once

// Turning the requesters' "Description|*.a;*.b|..." pattern strings into file dialog
// filters. Kept apart from the dialogs so the translation can be checked without one.

#include <cstdint>
#include <string>
#include <vector>

namespace glyphcast {

struct RequesterPattern {
    std::string description;
    std::vector<std::string> wildcards;  // as given, "*.a", "*.b"
};

// Pairs of description and ";"-separated wildcard list. A trailing description without a
// wildcard list is dropped; empty wildcards are skipped.
std::vector<RequesterPattern> ParseRequesterPatterns(const std::string& patterns);

// The dialog filter for one pattern: "Description (w1 w2)". "*.*" becomes "*", because a
// file without a dot must match it too.
std::string DialogNameFilter(const RequesterPattern& pattern);

// Whether a file name matches a wildcard the way the requesters match it: "*" and "?" as
// usual, letters compared without regard to case, and "*.*" matching every name.
bool WildcardMatches(const std::string& wildcard, const std::string& file_name);

}  // namespace glyphcast
