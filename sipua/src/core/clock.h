// The stack's one clock: libosip2's monotonic time, which tests can move forward.
//
// Lock: not needed; any thread.
#pragma once

#include <sys/time.h>

#include <ctime>

namespace sipua {

// Now, on the same base as libosip2's transaction times (birth_time, completed_time).
timeval sipua_now();
time_t sipua_now_seconds();
long long sipua_now_microseconds();

// Moves the stack's clock forward (tests only; the offset survives sipua_quit).
void sipua_clock_advance(int seconds, int microseconds = 0);
void sipua_clock_reset();

}  // namespace sipua
