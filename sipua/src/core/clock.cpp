// The stack's clock: libosip2's monotonic time plus an offset that tests can advance.
#include "core/clock.h"

#include <osip2/osip_time.h>

#include <atomic>

namespace sipua {

namespace {
std::atomic<long long> offset_microseconds{0};
}

timeval sipua_now() {
  timeval now{};
  osip_gettimeofday(&now, nullptr);
  long long total = now.tv_sec * 1000000LL + now.tv_usec + offset_microseconds.load();
  return timeval{static_cast<time_t>(total / 1000000), static_cast<suseconds_t>(total % 1000000)};
}

time_t sipua_now_seconds() { return sipua_now().tv_sec; }

long long sipua_now_microseconds() {
  timeval now = sipua_now();
  return now.tv_sec * 1000000LL + now.tv_usec;
}

void sipua_clock_advance(int seconds, int microseconds) { offset_microseconds += seconds * 1000000LL + microseconds; }

void sipua_clock_reset() { offset_microseconds = 0; }

}  // namespace sipua
