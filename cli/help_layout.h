#pragma once

#include <cstddef>
#include <memory>

#include <CLI/CLI.hpp>

namespace glyphcast {

// The --help layout: each option's description wrapped at word boundaries to width columns
// (standard output's terminal, else COLUMNS, else 80), continued under the descriptions.
std::shared_ptr<CLI::Formatter> WrappingHelpFormatter(size_t width);

// The width --help is wrapped to.
size_t HelpWidth();

}  // namespace glyphcast
