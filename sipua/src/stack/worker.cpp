// The worker thread: waits on the sockets and the wake-up pipe, runs the transaction machines.
#include <malloc.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <limits>
#include <thread>
#include <utility>

// After <ctime>: it uses time_t without including it.
#include <osip2/osip_time.h>

#include "core/clock.h"
#include "core/sipua_internal.h"
#include "core/time_values.h"
#include "core/wait_shaping.h"
#include "release/release.h"
#include "stack/pass_schedule.h"
#include "transaction/finished_answers.h"
#include "transaction/release_list.h"
#include "transaction/transaction_index.h"
#include "transaction/transaction_lists.h"
#include "transaction/transaction_timers.h"
#include "transport/held_answers.h"
#include "transport/transport.h"

namespace sipua {

namespace {

std::thread worker;
// Set to end the worker while the stack goes on (a socket being replaced).
std::atomic<bool> worker_leaving{false};
// Set by every wake-up that may follow an event queued straight on a transaction, which the index does not know of:
// the next step walks every machine.
std::atomic<bool> unindexed_work{false};
// True on the thread of a step while it reads and dispatches: the step's machine pass follows, so work handed to
// transactions meanwhile needs no wake-up byte, which would only wake the worker once more for nothing.
thread_local bool machines_run_next = false;
// A wake-up asked for by a thread that holds the lock, written when it lets go.
thread_local bool wakeup_held = false;
// The same for the event consumer: it wakes to a free lock, and the events of one hold cost one byte.
thread_local bool event_wakeup_held = false;
// True on the worker while it runs the machines: work handed to a transaction meanwhile (an answer queued by a
// callback) joins the same run.
thread_local bool machines_running = false;
// True on the worker from the start of a step until it looks whether anything waits for release: a transaction
// parked for release meanwhile is seen by that look and needs no wake-up.
thread_local bool release_look_follows = false;

// A holder of the lock has the byte held until it lets go (write_held_wakeup); any other thread writes it now.
int write_or_hold(jpipe_t* pipe, bool& held) {
  if (global_lock.held_by_caller()) {
    held = true;
    return 1;
  }
  return jpipe_write(pipe, &kWakeupByte, 1);
}

int wake_worker() { return machines_run_next ? 1 : write_or_hold(sipua_ctx.fixed.wakeup_pipe, wakeup_held); }

// Survives sipua_quit, as the stack's one keep-alive schedule.
timeval keep_alive_due{};
// The worker's own schedule.
pass_schedule passes{};
// The keep-alive period the last step found, 0 for none.
int keep_alive_period = 0;

// Microseconds until the next keep-alive, on the stack's clock, on which it is scheduled.
long long keep_alive_wait(timeval stack_now) {
  if (keep_alive_period <= 0) return std::numeric_limits<long long>::max();
  if (keep_alive_due.tv_sec == 0 && keep_alive_due.tv_usec == 0) return keep_alive_period * 1000LL;
  return microseconds_of(until(keep_alive_due, stack_now));
}

constexpr useconds_t kPauseAfterFailedWait = 100000;
// A machine that ran may have started a timer: the timer pass looks within this time.
constexpr int kTimerLookMilliseconds = 100;
// Under load open stream connections are looked at for their bounds at most this often: each look walks both whole
// tables.
constexpr int kStreamBoundsLookMilliseconds = 100;
// So many live transactions at once make a flood, whose memory is handed back once it has passed.
constexpr int kFloodTransactions = 1000;
// The release timers count whole seconds.
constexpr int kReleaseListMilliseconds = 1000;
// A wait this long means no timer runs and nothing else is owed: the worker waits for messages alone.
constexpr time_t kNoTimerSeconds = 24L * 3600;
// The record passes walk every subscription and the calls whose machines ran: under load they run at most this
// often, not at every step.
constexpr int kRecordPassMilliseconds = 100;
// The call pass walks every call this often; its conditions of time count whole seconds.
constexpr int kEveryCallPassMilliseconds = 1000;

// The pass schedule follows libosip2's own clock, which its timers read and the tests' offset does not move.
timeval machine_clock() {
  timeval now{};
  osip_gettimeofday(&now, nullptr);
  return now;
}

// A timer already due runs at the next step, once; were it due again right after its pass, the usual shaping keeps
// the worker from spinning.
timeval wait_for_timer(timeval until_timer) {
  bool due = until_timer.tv_sec == 0 && until_timer.tv_usec == 0;
  bool at_once = due && !passes.timer_was_due;
  passes.timer_was_due = due;
  if (at_once) return timeval{0, 0};
  timeval wait = shape_worker_wait(until_timer);
  if (until_timer.tv_sec >= kNoTimerSeconds)
    SIPUA_TRACE(trace_detail, "sipua: no timer runs, waiting for messages\n");
  else
    SIPUA_TRACE(trace_detail, "sipua: timer sec:%i usec:%i!\n", static_cast<int>(wait.tv_sec),
                static_cast<int>(wait.tv_usec));
  return wait;
}

// libosip2's machines over every transaction; the stack did not see which of them ran, so every transaction's
// timers are read again.
void run_every_machine() EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  osip_t* osip = sipua_ctx.fixed.osip;
  osip_nist_execute(osip);
  osip_nict_execute(osip);
  osip_ist_execute(osip);
  osip_ict_execute(osip);
  // Work the callbacks gave transactions already walked.
  run_machines_with_work();
  read_every_timer();
}

// The due timers' events, then the machines that have work (among them those of the due transactions).
void run_timer_pass(bool unindexed) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  raise_due_timers();
  if (unindexed)
    run_every_machine();
  else
    run_machines_with_work();
}

// Microseconds until the release list's pass. Its schedule is on the stack's clock, which its ages are read on;
// a schedule further off than one period means the clock was set back (tests), and the pass is due.
long long release_list_wait(timeval stack_now) {
  long long left = microseconds_of(until(passes.release_list, stack_now));
  return left > kReleaseListMilliseconds * 1000LL ? 0 : left;
}

// Once most of a flood's transactions are freed, the heap keeps their pages unless told to give them back.
void hand_back_memory_after_a_flood() EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  int live = live_transaction_count();
  passes.transaction_peak = std::max(passes.transaction_peak, live);
  if (passes.transaction_peak < kFloodTransactions || live > passes.transaction_peak / 4) return;
  malloc_trim(0);
  passes.transaction_peak = live;
}

// A step that skips the record passes owes them, and the worker wakes for them once their time has come.
void run_record_passes(timeval now) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  if (earlier(now, passes.record_passes)) {
    passes.record_passes_owed = true;
    return;
  }
  bool every_call = !earlier(now, passes.every_call_pass);
  sipua_release_passes(every_call);
  if (every_call) passes.every_call_pass = plus_milliseconds(now, kEveryCallPassMilliseconds);
  passes.record_passes = plus_milliseconds(now, kRecordPassMilliseconds);
  passes.record_passes_owed = false;
  passes.calls_alive = sipua_ctx.calls != nullptr;
  passes.timed_records = records_released_in_time();
}

void look_at_stream_bounds(timeval now) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  passes.stream_bounds_owed = earlier(now, passes.stream_bounds);
  if (passes.stream_bounds_owed) return;
  bool tcp_open = _tcp_tl_close_stale_connections();
  bool tls_open = _tls_tl_close_stale_connections();
  passes.streams_open = tcp_open || tls_open;
  passes.stream_bounds = plus_milliseconds(now, kStreamBoundsLookMilliseconds);
}

// Timers and machines when the timers are due, else only the machines that have work; after machine work a new
// timer may start, so the timer pass looks again soon. The passes over calls and registrations run at most every
// kRecordPassMilliseconds; the walk over the release list, which holds every transaction outside dialogs, runs once a
// second.
void run_due_passes() EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  timeval now = machine_clock();
  bool timers_due = !earlier(now, passes.timers);
  bool unindexed = unindexed_work.exchange(false);
  // Machines the index does not know of may have changed any call.
  if (unindexed) passes.every_call_pass = now;
  machines_running = true;
  if (timers_due)
    run_timer_pass(unindexed);
  else if (unindexed)
    run_every_machine();
  else
    run_machines_with_work();
  machines_running = false;
  bool worked = take_machines_ran();
  compact_finished_transactions();
  if (timers_due) {
    passes.timers = plus(now, wait_for_timer(until_next_timer()));
  } else if (worked) {
    passes.timers = earliest(passes.timers, plus_milliseconds(now, kTimerLookMilliseconds));
  }
  run_record_passes(now);
  timeval stack_now = sipua_now();
  if (release_list_wait(stack_now) == 0) {
    sipua_release_waiting_transactions();
    passes.release_list = plus_milliseconds(stack_now, kReleaseListMilliseconds);
    hand_back_memory_after_a_flood();
  }
  look_at_stream_bounds(now);
  release_look_follows = false;
  passes.release_list_empty = nothing_to_release();
}

void worker_body() {
  // Named so that per-thread figures (top -H, the idle benchmarks) tell it apart.
  pthread_setname_np(pthread_self(), "tvx-sip-worker");
  while (stack_stop_state() == 0 && !worker_leaving) {
    if (sipua_execute() == SIPUA_WAIT_FAILED) {
      // A failed poll is transient (no memory, a signal); a silent dead worker would leave a phone
      // that looks registered but hears nothing, so the loop goes on after a short pause.
      SIPUA_TRACE(trace_error, "sipua: waiting for messages failed, the worker goes on\n");
      usleep(kPauseAfterFailedWait);
    }
  }
}

}  // namespace

int start_worker() {
  passes = pass_schedule{};
  try {
    worker = std::thread(worker_body);
  } catch (const std::system_error&) {
    return SIPUA_UNDEFINED_ERROR;
  }
  return SIPUA_OK;
}

bool worker_exists() { return worker.joinable(); }

void join_worker() { worker.join(); }

void stop_worker() {
  worker_leaving = true;
  __sipua_wakeup();
  worker.join();
  worker_leaving = false;
}

int sipua_execute() {
  // The step's answers leave together when it ends.
  held_answers_step answers;
  timeval stack_now = sipua_now();
  long long wait_microseconds = std::min(pass_wait_microseconds(passes, machine_clock(), release_list_wait(stack_now)),
                                         keep_alive_wait(stack_now));
  timeval wait = timeval_of(wait_microseconds);
  bool unbounded = wait.tv_sec >= kNoTimerSeconds;
  machines_run_next = true;
  release_look_follows = true;
  int read = unbounded ? sipua_read_message(1, -1, 0)
                       : sipua_read_message(1, static_cast<int>(wait.tv_sec), static_cast<int>(wait.tv_usec));
  machines_run_next = false;
  if (read == SIPUA_WAIT_FAILED) return SIPUA_WAIT_FAILED;

  if (sipua_lock() != 0) return SIPUA_OK;
  run_due_passes();
  // Read under the lock: the application sets it under the lock.
  int keep_alive = sipua_ctx.keep_alive;
  sipua_unlock();

  keep_alive_period = keep_alive;
  if (keep_alive > 0) _sipua_keep_alive(keep_alive);
  return SIPUA_OK;
}

void _sipua_keep_alive(int period_milliseconds) {
  timeval now = sipua_now();
  if (keep_alive_due.tv_sec == 0 && keep_alive_due.tv_usec == 0)
    keep_alive_due = plus_milliseconds(now, period_milliseconds);
  if (earlier(now, keep_alive_due)) return;
  SIPUA_TRACE(trace_warning, "keep alive: %i\n", static_cast<int>(now.tv_sec - keep_alive_due.tv_sec));
  keep_alive_due = plus_milliseconds(now, period_milliseconds);
  tl_udp.tl_keepalive();
}

void reset_keep_alive() { keep_alive_due = timeval{}; }

int __sipua_wakeup() {
  unindexed_work = true;
  return wake_worker();
}

int wakeup_for_indexed_work() { return machines_running ? 1 : wake_worker(); }

int wake_for_release_list() {
  // Once quit has begun the worker leaves, and quit frees the list together with the pipe.
  if (release_look_follows || stack_stop_state() != 0) return 1;
  return write_or_hold(sipua_ctx.fixed.wakeup_pipe, wakeup_held);
}

void write_held_wakeup() {
  if (std::exchange(event_wakeup_held, false)) jpipe_write(sipua_ctx.fixed.event_pipe, &kWakeupByte, 1);
  if (std::exchange(wakeup_held, false)) jpipe_write(sipua_ctx.fixed.wakeup_pipe, &kWakeupByte, 1);
}

void wake_for_backlog() { jpipe_write(sipua_ctx.fixed.wakeup_pipe, &kWakeupByte, 1); }

int __sipua_wakeup_event() { return write_or_hold(sipua_ctx.fixed.event_pipe, event_wakeup_held); }

}  // namespace sipua
