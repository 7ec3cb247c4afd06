#pragma once

#include <sys/types.h>

#include "base/outcome.h"

namespace glyphcast {

// Sets the converter's signal dispositions. SIGINT, SIGTERM and SIGHUP pass the signal on to
// the child conversions still running and wait for them, remove the temporary files still
// listed, and end the process by the same signal (status 128 + the signal in a shell).
// SIGPIPE and SIGXFSZ are ignored, so that a write fails with EPIPE or EFBIG instead: a
// reader that has gone away then ends the run quietly, a file-size limit becomes a message.
void InstallSignalHandlers();

// While fd >= 0, a terminating signal first writes a colour reset to fd (cancelling any
// escape sequence cut short), so that a terminal showing coloured output is not left
// coloured. -1 turns it off.
void ResetColoursOnSignal(int fd);

// A terminating signal and a closed pipe first call restore (async-signal-safe; nullptr:
// nothing), which puts back the modes of a terminal the run changed.
void SetTerminalRestore(void (*restore)());

// Child conversions the terminating signals are passed on to (up to 64 at a time).
void AddChildProcess(pid_t child);
void RemoveChildProcess(pid_t child);
// In a new child: it has no children of its own.
void ForgetChildProcesses();

// True when a write failed because the reader closed its end of the pipe.
bool IsBrokenPipe(const Outcome& outcome);

// Ends the process as a closed pipe ends a writer: by SIGPIPE and without a message.
[[noreturn]] void EndByBrokenPipe();

}  // namespace glyphcast
