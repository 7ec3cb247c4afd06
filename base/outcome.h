#pragma once

#include <string>
#include <utility>

namespace glyphcast {

// The result of an operation a user can make fail: success, or a short reason in plain
// words ("file not found", "No space left on device") that the window shows in its status
// line or a message box and the converter prints after the file name.
class Outcome {
  public:
    Outcome() = default;
    static Outcome Success() { return Outcome(); }
    static Outcome Failure(std::string reason) {
        Outcome o;
        o.ok_ = false;
        o.reason_ = std::move(reason);
        return o;
    }

    bool ok() const { return ok_; }
    explicit operator bool() const { return ok_; }
    const std::string& reason() const { return reason_; }

  private:
    bool ok_ = true;
    std::string reason_;
};

}  // namespace glyphcast
