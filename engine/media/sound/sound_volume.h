#pragma once

// Playback gains from the volumes the phone stores and shows. A gain above 1.0 amplifies.

namespace media {

// From the stored "outVolume": 0.015 per step between 1 and 95; anything else (0.0 when unset) is full gain.
constexpr double stored_volume_gain(double volume) { return volume >= 1.0 && volume <= 95.0 ? volume * 0.015 : 1.5; }

// From the main window's volume slider (0..100): negative counts as 0, 100 and above is full gain.
constexpr double slider_volume_gain(int volume) {
  if (volume < 0) {
    return 0.0;
  }
  return volume < 100 ? volume * 0.015 : 1.5;
}

// A sound file's volume (ring tones 0..100, key tones 15): 0.015 per step, not clamped.
constexpr double file_volume_gain(double volume) { return volume * 0.015; }

}  // namespace media
