// Sums, differences and comparisons of timeval, and their microsecond counts. Lock: not needed.
#pragma once

#include <sys/time.h>

namespace sipua {

// Time arithmetic goes through one signed 64-bit microsecond count: a timeval is turned into a
// count, added or subtracted there, and split again. Comparisons work on the two fields directly.
constexpr long long microseconds_of(timeval t) { return t.tv_sec * 1000000LL + t.tv_usec; }

// 1500000 becomes {1, 500000}; the remainder stays within 0 to 999999 only for a count that is not
// negative.
constexpr timeval timeval_of(long long microseconds) {
  return timeval{static_cast<time_t>(microseconds / 1000000), static_cast<suseconds_t>(microseconds % 1000000)};
}

constexpr timeval plus_milliseconds(timeval base, int milliseconds) {
  return timeval_of(microseconds_of(base) + milliseconds * 1000LL);
}

constexpr timeval plus(timeval base, timeval added) {
  return timeval_of(microseconds_of(base) + microseconds_of(added));
}

// Relies on tv_usec below one million: {1, 1000000} would count as earlier than {2, 0}.
constexpr bool earlier(const timeval& a, const timeval& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_usec < b.tv_usec);
}

constexpr timeval earliest(timeval a, timeval b) { return earlier(a, b) ? a : b; }

constexpr timeval latest(timeval a, timeval b) { return earlier(a, b) ? b : a; }

// Zero when the time has come.
constexpr timeval until(timeval due, timeval now) {
  if (!earlier(now, due)) return timeval{0, 0};
  return timeval_of(microseconds_of(due) - microseconds_of(now));
}

}  // namespace sipua
