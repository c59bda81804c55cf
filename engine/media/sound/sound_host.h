#pragma once

// What the sound classes need of the phone core besides the main thread (engine/main_thread.h): the stored settings
// and the bundle path. The phone core implements these interfaces; the sound classes keep references, never ownership.

#include <string>
#include <string_view>

#include "engine/main_thread.h"

namespace media {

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
