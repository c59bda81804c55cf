// How long the worker waits, given the time until the nearest transaction timer. Lock: not needed.
#pragma once

#include <sys/time.h>

namespace sipua {

// Until the nearest timer plus 10 ms, so the worker wakes once, just after it is due; 100 ms for a timer already due,
// so that one due again right after its pass cannot spin the worker.
constexpr timeval shape_worker_wait(timeval until_timer) {
  if (until_timer.tv_sec == 0 && until_timer.tv_usec == 0) return timeval{0, 100000};
  long long wait = until_timer.tv_sec * 1000000LL + until_timer.tv_usec + 10000;
  return timeval{static_cast<time_t>(wait / 1000000), static_cast<suseconds_t>(wait % 1000000)};
}

}  // namespace sipua
