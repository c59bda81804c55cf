// The main thread's hand-over: the one interface through which the engine's other threads reach the main thread.
// The phone core implements it; the engine keeps references, never ownership.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace media {

// The main thread's event loop: the one way work of other threads reaches the main thread.
class MainThread {
 public:
  // Names one delayed piece of work, for cancel_delayed; never 0.
  using DelayedId = std::uint64_t;

  virtual ~MainThread() = default;
  // Runs `work` on the main thread later, without waiting. Callable from any thread, also a sound server thread, so
  // it must not block.
  virtual void post(std::function<void()> work) = 0;
  // Runs `work` on the main thread once `delay` has passed. Called on the main thread.
  virtual DelayedId post_after(std::chrono::milliseconds delay, std::function<void()> work) = 0;
  // Drops delayed work that has not run yet; an id that already ran or was cancelled is ignored. Main thread.
  virtual void cancel_delayed(DelayedId id) = 0;
  // Runs `work` on the main thread and returns once it has returned: true. False, without running it, once the main
  // loop has stopped taking work (the caller then goes on without it). Called from any thread but the main thread,
  // holding no lock the main thread may wait for.
  virtual bool run_and_wait(std::function<void()> work) = 0;
};

}  // namespace media
