// How long the worker waits, given the time until the nearest transaction timer. Lock: not needed.
#pragma once

#include <sys/time.h>

namespace sipua {

constexpr int kLongestWaitSeconds = 10;

// Over 10 s: 10 s with the microseconds kept. Otherwise the whole seconds plus 100 ms, or one second
// more and 10 ms when the fraction is above 0.9 s, so due timers fire at most about 100 ms late.
constexpr timeval shape_worker_wait(timeval until_timer) {
  if (until_timer.tv_sec > kLongestWaitSeconds) return timeval{kLongestWaitSeconds, until_timer.tv_usec};
  if (until_timer.tv_usec > 899999) return timeval{until_timer.tv_sec + 1, 10000};
  return timeval{until_timer.tv_sec, 100000};
}

}  // namespace sipua
