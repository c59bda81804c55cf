// The worker thread: waits on the sockets and the wake-up pipe, runs the transaction machines.
#include <unistd.h>

#include <thread>

#include "core/clock.h"
#include "release/release.h"
#include "core/sipua_internal.h"
#include "transport/transport.h"
#include "core/wait_shaping.h"

namespace sipua {

namespace {

// One background thread repeats sipua_execute until the stack is told to stop. Each pass waits for
// messages no longer than the nearest transaction timer allows, then takes the lock to run the
// transaction machines and the release passes, and sends a due keep-alive after unlocking. Other
// threads can cut a wait short by writing a byte to the wake-up pipe.
std::thread worker;
// Survives sipua_quit, as the stack's one keep-alive schedule.
timeval keep_alive_due{};

// In microseconds, so 100 ms; without it a wait that fails at once would make the loop spin.
constexpr useconds_t kPauseAfterFailedWait = 100000;

// Timers go first: an expired one queues an event on its transaction, and the execute calls after
// them handle it in this same pass instead of after the next wait.
void run_machines() {
  osip_t* osip = sipua_ctx.osip;
  osip_timers_ict_execute(osip);
  osip_timers_nict_execute(osip);
  osip_timers_ist_execute(osip);
  osip_timers_nist_execute(osip);
  osip_nist_execute(osip);
  osip_nict_execute(osip);
  osip_ist_execute(osip);
  osip_ict_execute(osip);
}

void worker_body() {
  while (stack_stop_state() == 0) {
    if (sipua_execute() == SIPUA_WAIT_FAILED) {
      // A failed poll is transient (no memory, a signal); a silent dead worker would leave a phone
      // that looks registered but hears nothing, so the loop goes on after a short pause.
      SIPUA_TRACE(trace_error, "sipua: waiting for messages failed, the worker goes on\n");
      usleep(kPauseAfterFailedWait);
    }
  }
}

timeval plus_milliseconds(timeval base, int milliseconds) {
  long long total = base.tv_sec * 1000000LL + base.tv_usec + milliseconds * 1000LL;
  return timeval{static_cast<time_t>(total / 1000000), static_cast<suseconds_t>(total % 1000000)};
}

bool earlier(const timeval& a, const timeval& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_usec < b.tv_usec);
}

}  // namespace

int _sipua_start_worker() {
  try {
    // The previous thread must have been joined: assigning over a joinable std::thread ends the
    // process.
    worker = std::thread(worker_body);
  } catch (const std::system_error&) {
    return SIPUA_UNDEFINED_ERROR;
  }
  return SIPUA_OK;
}

bool _sipua_worker_exists() { return worker.joinable(); }

// Must not be called from the worker itself, as a thread cannot join itself.
void _sipua_join_worker() { worker.join(); }

int sipua_execute() {
  timeval until_timer{};
  osip_timers_gettimeout(sipua_ctx.osip, &until_timer);
  timeval wait = shape_worker_wait(until_timer);
  if (until_timer.tv_sec > kLongestWaitSeconds)
    SIPUA_TRACE(trace_detail, "sipua: Reseting timer to 10s before waking up!\n");
  else
    SIPUA_TRACE(trace_detail, "sipua: timer sec:%i usec:%i!\n", static_cast<int>(wait.tv_sec), static_cast<int>(wait.tv_usec));

  // Waits without holding the lock, so other threads can use the stack meanwhile.
  if (sipua_read_message(1, static_cast<int>(wait.tv_sec), static_cast<int>(wait.tv_usec)) == SIPUA_WAIT_FAILED)
    return SIPUA_WAIT_FAILED;

  // Without the lock this pass skips the machines and the keep-alive, yet it is no wait failure,
  // so the worker loops on without a pause.
  if (sipua_lock() != 0) return SIPUA_OK;
  run_machines();
  sipua_release_passes();
  sipua_unlock();

  if (sipua_ctx.keep_alive > 0) _sipua_keep_alive();
  return SIPUA_OK;
}

void _sipua_keep_alive() {
  timeval now = sipua_now();
  // Zero means nothing is scheduled. The first call then only sets the due time, so the first
  // keep-alive goes out one full interval later: at {100, 0} with 17000 ms, it is due at {117, 0}.
  if (keep_alive_due.tv_sec == 0 && keep_alive_due.tv_usec == 0)
    keep_alive_due = plus_milliseconds(now, sipua_ctx.keep_alive);
  if (earlier(now, keep_alive_due)) return;
  SIPUA_TRACE(trace_warning, "keep alive: %i\n", static_cast<int>(now.tv_sec - keep_alive_due.tv_sec));
  // Counted from now and not from the old due time, so a late pass sends one keep-alive, not a
  // burst to catch up.
  keep_alive_due = plus_milliseconds(now, sipua_ctx.keep_alive);
  tl_udp.tl_keepalive();
}

void _sipua_reset_keep_alive() { keep_alive_due = timeval{}; }

int __sipua_wakeup() { return jpipe_write(sipua_ctx.wakeup_pipe, &kWakeupByte, 1); }

int __sipua_wakeup_event() { return jpipe_write(sipua_ctx.event_pipe, &kWakeupByte, 1); }

}  // namespace sipua
