#pragma once

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "engine/media/sound/sound_host.h"
#include "peers/pulse_server.h"

namespace media_test {

// The test program's one private sound server, started on first use: null sinks "Speaker" (the default) and
// "Headset", and the pipe source "Microphone" (the default input) fed by MicrophoneFeeder. Null when it cannot run.
peers::PulseServer* sound_server();

// Where the build put the application folder and its tones.
std::string bundle_dir();
std::string tones_dir();

// The settings store as the sound classes see it: texts set by the test; device-list changes counted.
class TestPreferences : public media::SoundPreferences {
 public:
  std::string text_setting(std::string_view key) const override;
  void UpdateAudio() override { ++device_list_changes; }

  std::map<std::string, std::string, std::less<>> texts;
  std::atomic<int> device_list_changes = 0;
};

// Feeds a sine into the Microphone pipe source in 20 ms pieces, paced in real time, until destroyed.
class MicrophoneFeeder {
 public:
  explicit MicrophoneFeeder(double frequency);
  ~MicrophoneFeeder();
  MicrophoneFeeder(const MicrophoneFeeder&) = delete;
  MicrophoneFeeder& operator=(const MicrophoneFeeder&) = delete;

 private:
  void run(double frequency);

  std::atomic<bool> stop_ = false;
  std::thread thread_;
};

// The output id of the device listed with this description; 0 when none.
uint32_t output_id(const std::string& description);

// The playback gain the server holds for our stream named `media_name`, in dB; none when not found.
std::optional<double> stream_gain_db(const std::string& media_name);
inline double gain_db(double gain) { return 20 * std::log10(gain); }

// The length of the monitor recording of `sink` once it holds everything played until the call: a position from
// which only what plays later is heard.
std::size_t settled_monitor_length(const std::string& sink);

// The monitor samples of `sink` recorded after sample `from`, including everything played until the call.
std::vector<int16_t> monitor_after(const std::string& sink, std::size_t from);

}  // namespace media_test
