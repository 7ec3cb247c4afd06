#pragma once

#include <string>
#include <vector>

namespace glyphcast {

// When a refused command line holds an option as other picture-to-text converters spell it
// (--colors, --size 80x40, --symbols, --term-fit ...), the option that does it here, as a
// sentence to add to the usage error; empty otherwise.
std::string PeerHint(const std::vector<std::string>& arguments);

}  // namespace glyphcast
