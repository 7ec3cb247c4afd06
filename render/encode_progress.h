#pragma once

#include <cstdint>

#include "convert/run_host.h"

namespace glyphcast {

// An encoder's rows as the run that asked for the file sees them: the progress range is the
// picture's height, each report moves the bar and lets the host poll, and the bar empties when
// the encode ends, whichever way. Without a host (a save outside a run) it does nothing.
class EncodeProgress {
  public:
    EncodeProgress(RunHost* host, int32_t rows) : host_(host) {
        if (host_ != nullptr) host_->ProgressRange(rows);
    }
    ~EncodeProgress() {
        if (host_ != nullptr) host_->Progress(0);
    }
    EncodeProgress(const EncodeProgress&) = delete;
    EncodeProgress& operator=(const EncodeProgress&) = delete;

    // rowsDone counts from 1; the host's polls decide themselves whether the moment is due.
    void Rows(int32_t rowsDone) {
        if (host_ == nullptr) return;
        host_->Progress(rowsDone);
        host_->PollAfterStep();
    }

    // Whether the run's host asked to stop; the encoder then keeps the target as it was.
    bool Stopped() const { return host_ != nullptr && host_->StopRequested(); }

  private:
    RunHost* host_;
};

}  // namespace glyphcast
