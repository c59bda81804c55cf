/*
 * Charges a callee with the CPU time it used between the start and end of a SIPp step, while an
 * atomic flag set by the SIPp thread ends the pump on the calling thread.
 */
#include "callee_run.h"

#include <chrono>
#include <thread>

#include "phone_under_bench.h"
#include "process_usage.h"

namespace bench {

CalleeRun run_at_callee(pid_t callee, const std::function<SippResult()>& step, const CalleePump& pump) {
  CalleeRun run;
  std::atomic<bool> done = false;
  const Usage before = process_usage(callee);
  std::thread sipp([&] {
    run.sipp = step();
    done = true;
  });
  pump(done);
  // Must precede reading `run`, which the thread writes.
  sipp.join();
  run.cpu_seconds = process_usage(callee).cpu_seconds - before.cpu_seconds;
  return run;
}

void pump_qt_loop(const std::atomic<bool>& done, const std::function<void()>& each) {
  PhoneUnderBench::run_until(
      [&] {
        // Runs before the flag is read, so also on the last turn.
        if (each) each();
        return done.load();
      },
      std::chrono::hours(1));
}

void wait_for(const std::atomic<bool>& done) {
  while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

}  // namespace bench
