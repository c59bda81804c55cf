#pragma once

// What the sound classes need of the phone core: the main thread, the stored settings and the bundle path. The phone
// core implements these interfaces; the sound classes keep references, never ownership.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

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

// The settings store (NPreferences).
class SoundPreferences {
 public:
  virtual ~SoundPreferences() = default;
  // The text stored under `key` ("inputN", "outputN"), empty when none. Called on the main thread.
  virtual std::string text_setting(std::string_view key) const = 0;
  // The device list changed: refill the device menus on the main thread. Called on a sound server thread with the
  // sound connection's lock held: it must only post the work, neither wait for the main thread nor call the sound
  // classes itself.
  virtual void UpdateAudio() = 0;
};

// NAppHelp's bundle path.
class SystemPath {
 public:
  virtual ~SystemPath() = default;
  // The application folder (it holds Contents/Resources/Tones), empty when unknown. Called on the main thread.
  virtual std::string GetMySystemPath() const = 0;
};

}  // namespace media
