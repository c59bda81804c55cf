// A SIPp step against a callee process (the phone core in this one, or baresip): SIPp runs on a thread of its own
// while the calling thread keeps the callee's side going. Main thread only; nothing is handed out to keep.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <functional>

#include "sipp_step.h"

namespace bench {

struct CalleeRun {
  SippResult sipp;
  double cpu_seconds = 0;  // the callee's CPU time over the step
};

// Keeps the callee's side going until `done`.
using CalleePump = std::function<void(const std::atomic<bool>& done)>;

CalleeRun run_at_callee(pid_t callee, const std::function<SippResult()>& step, const CalleePump& pump);

// The phone core's Qt loop, with `each` (when given) on every turn.
void pump_qt_loop(const std::atomic<bool>& done, const std::function<void()>& each = {});
// A callee in a process of its own needs nothing done here.
void wait_for(const std::atomic<bool>& done);

}  // namespace bench
