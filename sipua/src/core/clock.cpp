// The stack's clock: libosip2's monotonic time plus an offset that tests can advance.
#include "core/clock.h"

#include <osip2/osip_time.h>

#include <atomic>

#include "core/time_values.h"

namespace sipua {

namespace {
std::atomic<long long> offset_microseconds{0};
}

timeval sipua_now() {
  timeval now{};
  osip_gettimeofday(&now, nullptr);
  return timeval_of(microseconds_of(now) + offset_microseconds.load());
}

time_t sipua_now_seconds() { return sipua_now().tv_sec; }

long long sipua_now_microseconds() { return microseconds_of(sipua_now()); }

void sipua_clock_advance(int seconds, int microseconds) { offset_microseconds += seconds * 1000000LL + microseconds; }

void sipua_clock_reset() { offset_microseconds = 0; }

}  // namespace sipua
