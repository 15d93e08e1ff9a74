// Whether a process recorded in a session file still runs: its pid, and the
// time it started, so that a pid the system has since given to another
// process does not count as the same process.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace pc::host {

// The process's start time in clock ticks after boot; 0 when unknown (no
// such process, or no /proc).
uint64_t process_start(pid_t pid);

// True while `pid` runs (a zombie has ended) and, when `start` is not 0,
// started at that time.
bool process_alive(pid_t pid, uint64_t start);

}  // namespace pc::host
