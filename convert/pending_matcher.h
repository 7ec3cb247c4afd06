#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace glyphcast {

class CellMatcher;

// A matcher that is still being made, so that measuring the glyphs (finding the font,
// drawing every character) overlaps with decoding the picture. The picture is loaded on the
// sub-cell grid the matcher is promised to have, and Get() waits for the matcher only once
// the picture is there.
class PendingMatcher {
  public:
    using Result = std::shared_future<std::shared_ptr<const CellMatcher>>;

    // Runs make() on a thread of its own (here, when no thread can be had); subColumns x
    // subRows is the sub-cell grid its matcher will have. A make() that throws gives no
    // matcher.
    PendingMatcher(std::function<std::shared_ptr<const CellMatcher>()> make, int32_t subColumns,
                   int32_t subRows);
    // A matcher made, or being made, elsewhere.
    PendingMatcher(Result result, int32_t subColumns, int32_t subRows);
    // Waits for the thread it started, if any.
    ~PendingMatcher() = default;
    PendingMatcher(const PendingMatcher&) = delete;
    PendingMatcher& operator=(const PendingMatcher&) = delete;

    // The matcher once it is made (null when it could not be made). Any thread may ask.
    std::shared_ptr<const CellMatcher> Get() const;
    // Its result, for others to share while it is made.
    const Result& Shared() const { return result_; }
    int32_t SubColumns() const { return subColumns_; }
    int32_t SubRows() const { return subRows_; }

  private:
    Result result_;
    int32_t subColumns_ = 0;
    int32_t subRows_ = 0;
    std::jthread maker_;  // last: joined before the result it fills goes away
};

}  // namespace glyphcast
