#pragma once

#include <string>
#include <utility>

namespace glyphcast {

// What kind of failure an Outcome reports, for callers that act on the kind rather than
// show the words: a reader who closed the pipe ends a run quietly, a missing folder gets a
// closer look. Everything no caller tells apart is kOther.
enum class ErrorCode {
    kNone,        // success
    kOther,       // any failure no caller needs to tell apart
    kNotFound,    // a file or folder that does not exist
    kBrokenPipe,  // the reader of a pipe went away
};

// The result of an operation a user can make fail: success, or a short reason in plain
// words ("file not found", "No space left on device") that the window shows in its status
// line or a message box and the converter prints after the file name, with its kind.
class Outcome {
  public:
    Outcome() = default;
    static Outcome Success() { return Outcome(); }
    static Outcome Failure(std::string reason, ErrorCode code = ErrorCode::kOther) {
        Outcome o;
        o.code_ = code == ErrorCode::kNone ? ErrorCode::kOther : code;
        o.reason_ = std::move(reason);
        return o;
    }

    bool ok() const { return code_ == ErrorCode::kNone; }
    explicit operator bool() const { return ok(); }
    const std::string& reason() const { return reason_; }
    ErrorCode code() const { return code_; }

  private:
    ErrorCode code_ = ErrorCode::kNone;
    std::string reason_;
};

// The result of an operation that makes a value: the value, or the failure that kept it from
// being made. A failed result holds a default value.
template <typename T>
class Result {
  public:
    Result(T value) : value_(std::move(value)) {}  // NOLINT: a value converts to its result
    Result(Outcome failure) : outcome_(std::move(failure)) {}  // NOLINT: so does a failure

    bool ok() const { return outcome_.ok(); }
    explicit operator bool() const { return ok(); }
    const Outcome& outcome() const { return outcome_; }
    const std::string& reason() const { return outcome_.reason(); }

    T& value() { return value_; }
    const T& value() const { return value_; }
    T& operator*() { return value_; }
    const T& operator*() const { return value_; }
    T* operator->() { return &value_; }
    const T* operator->() const { return &value_; }

  private:
    Outcome outcome_;
    T value_{};
};

}  // namespace glyphcast
