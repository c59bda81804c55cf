// When the worker's passes run next, and how long its wait may last because of them.
//
// Lock: not needed; the worker alone reads and writes its schedule.
#pragma once

#include <sys/time.h>

namespace sipua {

// The times are on libosip2's clock, but for the release list's, which is on the stack's clock; zero means at the
// next step.
struct pass_schedule {
  timeval timers;
  timeval release_list;
  bool release_list_empty;  // nothing to wake up for
  bool streams_open;        // stream connections to look at for their bounds
  timeval stream_bounds;    // when the stream tables are looked at next
  bool stream_bounds_owed;  // a step skipped that look (a connection may have opened): the worker wakes for it
  int transaction_peak;     // the most transactions alive at once since memory was last handed back
  bool timer_was_due;       // the last timer pass found a timer already due
  timeval record_passes;    // the passes over calls, registrations and subscriptions
  bool record_passes_owed;  // a step skipped them: the worker wakes for them
  timeval every_call_pass;  // the call pass's walk over every call, for the conditions of time
  bool calls_alive;         // there are calls: the worker wakes for that walk
  bool timed_records;       // records that the record passes release after a time: the worker looks at them often
};

// The longest wait from `now` (libosip2's clock) that still wakes the worker for every pass it owes: the nearest
// timer, the release list (`release_list_left`, worked out on the stack's clock), the stream bounds (at least once a
// second while connections are open), the record passes and, while calls exist, the walk over every call, which
// runs with the record passes and never before them; while records with times of release exist, the record passes
// at least every 10 s.
long long pass_wait_microseconds(const pass_schedule& passes, timeval now, long long release_list_left);

}  // namespace sipua
