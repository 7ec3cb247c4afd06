/*
 * Answers the millisecond count from the steady clock, or from a replacement function while one is
 * set.
 */
#include "base/tick_counter.h"

#include <chrono>
#include <utility>

namespace glyphcast {
namespace {
std::function<uint32_t()>& TickSource() {
    // Built on first use, so it exists whenever another file's static initialiser asks for the
    // time.
    static std::function<uint32_t()> source;
    return source;
}
}  // namespace

uint32_t TickCount() {
    if (TickSource()) return TickSource()();
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    return static_cast<uint32_t>(static_cast<uint64_t>(ms));
}

void SetTickSourceForTesting(std::function<uint32_t()> source) {
    TickSource() = std::move(source);
}

}  // namespace glyphcast
