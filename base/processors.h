#pragma once

namespace glyphcast {

// The processors this process may run on: the CPUs of its affinity mask (a container, taskset
// or a batch system may allow fewer than the machine has), at least 1.
int UsableProcessors();

}  // namespace glyphcast
