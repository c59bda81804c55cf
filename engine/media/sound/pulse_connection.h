#pragma once

// The process's one connection to the sound server: a libpulse threaded main loop and its context, shared by the
// sound device, the sound-file players and the device list.
//
// Threads: the main loop runs its own thread, where every stream and subscription callback runs with the loop's lock
// held. Code on other threads takes `Lock` before it touches a stream or the context.

#include <pulse/pulseaudio.h>

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>

namespace media {

class PulseConnection {
  struct Token {
    explicit Token() = default;
  };

 public:
  // The connection, made on first use and again after the server went away; null when no server answers, the
  // reason printed to stderr once until a connection succeeds again. Called on the main thread.
  static std::shared_ptr<PulseConnection> shared();

  explicit PulseConnection(Token);
  ~PulseConnection();
  PulseConnection(const PulseConnection&) = delete;
  PulseConnection& operator=(const PulseConnection&) = delete;

  // Holds the main loop's lock for its scope. Never taken inside a callback (the lock is held there already).
  class Lock {
   public:
    explicit Lock(PulseConnection& connection);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    pa_threaded_mainloop* loop_;
  };

  pa_context* context() const { return context_; }

  // Waits, with the lock held, until the operation has finished (its state callback wakes the waiter) and releases
  // it. Returns false for a null operation (the request could not be made) or a cancelled one.
  bool wait(pa_operation* operation);

  // Waits, with the lock held, until `done` holds; a callback that changes what `done` reads calls signal().
  void wait_until(const std::function<bool()>& done);
  void signal();

  // Whether the context still talks to the server.
  bool ready();

  // Device-list changes (a sink or source came or went): `listener` runs on the main loop's thread with the lock held.
  // Returns an id for remove_device_listener. Called with the lock held.
  using ListenerId = std::list<std::function<void()>>::iterator;
  ListenerId add_device_listener(std::function<void()> listener);
  void remove_device_listener(ListenerId id);

 private:
  bool connect();
  static void on_context_state(pa_context* context, void* self);
  static void on_subscription(pa_context* context, pa_subscription_event_type_t type, uint32_t index, void* self);

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  std::list<std::function<void()>> device_listeners_;
};

// Carries the success flag of a server request to the waiter: pass `on_context` or `on_stream` with a PulseSuccess as
// the request's callback, then wait() for its operation.
struct PulseSuccess {
  int value = 0;
  static void on_context(pa_context*, int success, void* self) { static_cast<PulseSuccess*>(self)->value = success; }
  static void on_stream(pa_stream*, int success, void* self) { static_cast<PulseSuccess*>(self)->value = success; }
};

// The last error of the connection's context as text.
const char* pulse_error(pa_context* context);

}  // namespace media
