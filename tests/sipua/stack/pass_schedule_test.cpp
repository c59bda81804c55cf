// The worker's wait from its pass schedule: it wakes for the nearest pass it owes, and for the walk over every call
// only once the record passes it runs with are due too.
#include "stack/pass_schedule.h"

#include <gtest/gtest.h>

#include <climits>

#include "core/time_values.h"

namespace sipua {
namespace {

constexpr timeval kNow{1000, 500000};

constexpr timeval after_milliseconds(int milliseconds) { return plus_milliseconds(kNow, milliseconds); }

// Nothing owed but a timer 5 s off and an empty release list.
pass_schedule idle_schedule() {
  pass_schedule passes{};
  passes.timers = after_milliseconds(5000);
  passes.release_list_empty = true;
  return passes;
}

TEST(PassWait, TheNearestOwedPassEndsTheWait) {
  struct wait_case {
    const char* name;
    void (*owe)(pass_schedule&);
    long long release_list_left;
    long long wait;
  };
  const wait_case cases[] = {
      {"only the timer", [](pass_schedule&) {}, 0, 5000000},
      {"an empty release list is not waited for", [](pass_schedule&) {}, 200000, 5000000},
      {"the release list", [](pass_schedule& p) { p.release_list_empty = false; }, 300000, 300000},
      {"open streams", [](pass_schedule& p) { p.streams_open = true; }, 0, 1000000},
      {"owed stream bounds",
       [](pass_schedule& p) {
         p.stream_bounds_owed = true;
         p.stream_bounds = after_milliseconds(40);
       },
       0, 40000},
      {"owed record passes",
       [](pass_schedule& p) {
         p.record_passes_owed = true;
         p.record_passes = after_milliseconds(70);
       },
       0, 70000},
      {"a due timer", [](pass_schedule& p) { p.timers = after_milliseconds(-3); }, 0, 0},
      {"no timer and nothing owed", [](pass_schedule& p) { p.timers = after_milliseconds(3600000); }, 0, 3600000000LL},
      {"records released after a time, no timer",
       [](pass_schedule& p) {
         p.timers = after_milliseconds(3600000);
         p.timed_records = true;
       },
       0, 10000000},
      {"records released after a time, a nearer timer", [](pass_schedule& p) { p.timed_records = true; }, 0, 5000000},
  };
  for (const wait_case& tested : cases) {
    pass_schedule passes = idle_schedule();
    tested.owe(passes);
    EXPECT_EQ(pass_wait_microseconds(passes, kNow, tested.release_list_left), tested.wait) << tested.name;
  }
}

TEST(PassWait, TheWalkOverEveryCallWaitsForTheRecordPasses) {
  struct walk_case {
    const char* name;
    int walk_in_ms;
    int record_passes_in_ms;
    long long wait;
  };
  const walk_case cases[] = {
      // Due before the record passes, the walk would wake the worker again and again until they are.
      {"walk due, record passes 60 ms off", -10, 60, 60000},
      {"walk due, record passes due", -10, -5, 0},
      {"walk 800 ms off, record passes due", 800, -5, 800000},
      {"walk 300 ms off, record passes 100 ms off", 300, 100, 300000},
  };
  for (const walk_case& tested : cases) {
    pass_schedule passes = idle_schedule();
    passes.calls_alive = true;
    passes.every_call_pass = after_milliseconds(tested.walk_in_ms);
    passes.record_passes = after_milliseconds(tested.record_passes_in_ms);
    EXPECT_EQ(pass_wait_microseconds(passes, kNow, LLONG_MAX), tested.wait) << tested.name;
  }
  pass_schedule without_calls = idle_schedule();
  without_calls.every_call_pass = after_milliseconds(-10);
  EXPECT_EQ(pass_wait_microseconds(without_calls, kNow, LLONG_MAX), 5000000) << "no calls, no walk";
}

}  // namespace
}  // namespace sipua
