#include "convert/pending_matcher.h"

#include <system_error>
#include <utility>

#include "convert/cell_matcher.h"

namespace glyphcast {
namespace {

std::shared_ptr<const CellMatcher> Made(
    const std::function<std::shared_ptr<const CellMatcher>()>& make) {
    try {
        return make();
    } catch (...) {
        return nullptr;
    }
}

}  // namespace

PendingMatcher::PendingMatcher(std::function<std::shared_ptr<const CellMatcher>()> make,
                               int32_t subColumns, int32_t subRows)
    : subColumns_(subColumns), subRows_(subRows) {
    auto promise = std::make_shared<std::promise<std::shared_ptr<const CellMatcher>>>();
    result_ = promise->get_future().share();
    try {
        maker_ = std::jthread([promise, make] { promise->set_value(Made(make)); });
    } catch (const std::system_error&) {
        promise->set_value(Made(make));  // no thread to be had: made here
    }
}

PendingMatcher::PendingMatcher(Result result, int32_t subColumns, int32_t subRows)
    : result_(std::move(result)), subColumns_(subColumns), subRows_(subRows) {}

std::shared_ptr<const CellMatcher> PendingMatcher::Get() const {
    if (!result_.valid()) return nullptr;
    // Each caller waits on a copy of its own: one shared_future is not to be read from two
    // threads at once.
    const Result mine = result_;
    return mine.get();
}

}  // namespace glyphcast
