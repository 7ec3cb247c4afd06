#pragma once

// Work that would hold the window up (decoding a large picture, say) runs on a helper thread
// while the calling thread keeps the platform answering.

#include <functional>

namespace glyphcast {

// Runs `work` on a helper thread and returns once it has finished. Meanwhile this thread lets
// the platform process what arrives: the window repaints, moves and takes input, and what the
// user does is recorded for the program's loop exactly as while the loop is busy (close
// requests and opened pictures queued, the last notification pending); no command runs.
// `work` must not touch the window. An exception `work` throws is thrown again here. Without
// a platform (no application object) `work` simply runs on this thread.
void RunWhileAnswering(const std::function<void()>& work);

}  // namespace glyphcast
