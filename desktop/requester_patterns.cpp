/*
 * Splits a pattern string at "|" and then ";" into descriptions with their wildcards, turns one
 * such pattern into filter text, and matches a wildcard against a name. Parsing keeps "*.*" as
 * given, so DialogNameFilter and WildcardMatches each handle it themselves. The functions share no
 * state.
 */
#include "desktop/requester_patterns.h"

#include <cctype>
#include <string_view>

namespace glyphcast {
namespace {

// Empty parts are kept, which holds the description and wildcard positions in step: "a||b" gives
// "a", "" and "b".
std::vector<std::string> Split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t end = text.find(separator, start);
        parts.emplace_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return parts;
}

// The inner cast is needed because std::tolower is undefined for negative values other than EOF,
// which bytes above 127 can be.
unsigned char Folded(char c) {
    return static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(c)));
}

// Classic backtracking match of "*" (any run) and "?" (one character).
bool Match(std::string_view wildcard, std::string_view name) {
    size_t w = 0;
    size_t n = 0;
    size_t star = std::string_view::npos;
    size_t resume = 0;
    while (n < name.size()) {
        if (w < wildcard.size() && (wildcard[w] == '?' || Folded(wildcard[w]) == Folded(name[n]))) {
            ++w;
            ++n;
        } else if (w < wildcard.size() && wildcard[w] == '*') {
            star = w++;
            resume = n;
        } else if (star != std::string_view::npos) {
            // On a mismatch the last recorded "*" takes one more character and matching restarts
            // just after it. With "*.a" and "x.b.a", the first dot fails at "b", so the run grows
            // to "x.b".
            w = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (w < wildcard.size() && wildcard[w] == '*') ++w;
    return w == wildcard.size();
}

}  // namespace

std::vector<RequesterPattern> ParseRequesterPatterns(const std::string& patterns) {
    const std::vector<std::string> parts = Split(patterns, '|');
    std::vector<RequesterPattern> result;
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        RequesterPattern pattern;
        pattern.description = parts[i];
        for (std::string& wildcard : Split(parts[i + 1], ';')) {
            if (!wildcard.empty()) pattern.wildcards.push_back(std::move(wildcard));
        }
        result.push_back(std::move(pattern));
    }
    return result;
}

std::string DialogNameFilter(const RequesterPattern& pattern) {
    std::string filter = pattern.description;
    filter.append(" (");
    bool first = true;
    for (const std::string& wildcard : pattern.wildcards) {
        if (!first) filter.push_back(' ');
        first = false;
        filter.append(wildcard == "*.*" ? std::string_view("*") : std::string_view(wildcard));
    }
    // A pattern left without wildcards shows every file: "Text" becomes "Text (*)".
    if (first) filter.push_back('*');
    filter.push_back(')');
    return filter;
}

bool WildcardMatches(const std::string& wildcard, const std::string& file_name) {
    // Match alone would demand a dot and refuse "README".
    if (wildcard == "*.*") return true;
    return Match(wildcard, file_name);
}

}  // namespace glyphcast
