// The worker's wait, from the passes it owes.
#include "stack/pass_schedule.h"

#include <algorithm>

#include "core/time_values.h"

namespace sipua {

namespace {

// Open stream connections are looked at for their idle and message bounds at least this often.
constexpr long long kStreamBoundsMicroseconds = 1000000;
// Records released after a time (un-registrations, subscriptions, publications) are looked at at least this often.
constexpr long long kTimedRecordsMicroseconds = 10000000;

}  // namespace

long long pass_wait_microseconds(const pass_schedule& passes, timeval now, long long release_list_left) {
  const auto left = [now](timeval due) { return microseconds_of(until(due, now)); };
  long long wait = left(passes.timers);
  if (!passes.release_list_empty) wait = std::min(wait, release_list_left);
  if (passes.streams_open) wait = std::min(wait, kStreamBoundsMicroseconds);
  if (passes.stream_bounds_owed) wait = std::min(wait, left(passes.stream_bounds));
  if (passes.record_passes_owed) wait = std::min(wait, left(passes.record_passes));
  if (passes.timed_records) wait = std::min(wait, kTimedRecordsMicroseconds);
  // Woken for the walk before the record passes are due, the worker would find nothing to do and wake again at once.
  if (passes.calls_alive) wait = std::min(wait, left(latest(passes.every_call_pass, passes.record_passes)));
  return wait;
}

}  // namespace sipua
