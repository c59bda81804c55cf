#pragma once

// The sound device of calls: captures the chosen input into the microphone pipe (soundFromMic) and plays what the
// mixer writes into the speaker pipe (pipedesc) on the chosen output, through one record and one playback stream on
// the sound server at 8000 Hz, 16-bit mono, with a buffer of about 40 ms.
//
// All operations run on the main thread and must not be called with the sound connection's lock held. The stream
// callbacks run on the sound server's thread, touch only the pipes and the device's feed state, and never block.
// Without a sound server every operation does nothing and reports failure; the phone goes on without audio.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "engine/media/sound/pulse_connection.h"
#include "engine/media/sound/pulse_stream.h"
#include "engine/media/sound/sound_host.h"
#include "engine/media/sound/speaker_feed.h"

namespace media {

class SoundDevice {
 public:
  enum class Unit { kCapture, kPlayback };

  // init: follows the server's device list (changes reach preferences.UpdateAudio()), unmuted, no devices chosen.
  // `preferences` must outlive the device.
  explicit SoundDevice(SoundPreferences& preferences);
  // dealloc: stops following the device list and closes both streams.
  ~SoundDevice();
  SoundDevice(const SoundDevice&) = delete;
  SoundDevice& operator=(const SoundDevice&) = delete;

  // Opens the playback stream, corked; the first 400 ms it plays are silence.
  void CreateDefaultAU();
  // Opens the record stream, corked, and puts both streams on the devices named under "inputN" and "outputN".
  void TestDefaultAU();
  // StopRendering, then closes both streams.
  void CloseDefaultAUButPipes();
  // The same, then closes both audio pipes (their descriptors become -1).
  void CloseDefaultAU();

  // Starts audio: empties the carry buffer, re-applies the chosen devices, uncorks what is corked and, when it
  // started anything, drops up to 8192 stale bytes of the speaker pipe. 0, or a negative error.
  int StartRendering();
  // Stops audio: corks capture, then playback, empties the carry buffer and drops up to 8192 bytes of the speaker
  // pipe. 0, or a negative error.
  int StopRendering();
  bool IsRunning(Unit unit = Unit::kCapture);

  // Device ids as NAudioDeviceList gives them; 0 chooses the server's default. Falls back to the default device,
  // then to the first listed; the chosen id is kept in InputDevice()/OutputDevice(). 0, or a negative error (the
  // kept id unchanged).
  int SetInputDeviceAsCurrent(uint32_t id);
  int SetOutputDeviceAsCurrent(uint32_t id);
  void SetCurrentDevices(uint32_t input, uint32_t output);
  uint32_t InputDevice() const { return iInputDevice; }
  uint32_t OutputDevice() const { return iOutputDevice; }
  // The device the playback stream runs on as the server reports it, 0 when unknown.
  uint32_t OutputCurrentDevice();

  // Playback gain from the stored "outVolume" and from the volume slider (sound_volume.h).
  void SetVolume(double volume);
  void SetVolume2(int volume);

  bool Mute() const { return iMute; }
  // Microphone mute: captured audio is replaced by zeros of the same length from the next slice on.
  void SetMute(bool mute) { iMute = mute; }

  // The server's latency figure for a stream, for measurements.
  std::optional<std::chrono::microseconds> Latency(Unit unit);

 private:
  int select_device(Unit unit, uint32_t id);
  void close_streams();
  void set_gain(double gain);
  static void on_playback_request(pa_stream* stream, size_t bytes, void* self);
  static void on_capture_ready(pa_stream* stream, size_t bytes, void* self);
  void write_microphone(const void* data, size_t bytes);

  SoundPreferences& preferences_;
  std::shared_ptr<PulseConnection> connection_;
  std::optional<PulseConnection::ListenerId> listener_;
  std::unique_ptr<PulseStream> playback_;
  std::unique_ptr<PulseStream> capture_;
  uint32_t iInputDevice = 0;
  uint32_t iOutputDevice = 0;
  std::atomic<bool> iMute = false;
  SpeakerFeed feed_;
};

}  // namespace media
