#pragma once

#include <cstdint>
#include <functional>

namespace glyphcast {

// Milliseconds from a steady clock, truncated to 32 bits: it wraps after about 49.7 days,
// so elapsed times are always taken as the 32-bit difference of two readings.
uint32_t TickCount();

// Elapsed milliseconds from start to now, correct across one wrap of the counter.
inline uint32_t TicksSince(uint32_t start, uint32_t now) {
    return now - start;
}

// Tests replace the clock to check wrap-around; an empty function restores the real one.
void SetTickSourceForTesting(std::function<uint32_t()> source);

}  // namespace glyphcast
