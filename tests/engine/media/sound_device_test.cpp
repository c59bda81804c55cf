// The call sound device against a private PulseAudio server with null sinks and a pipe source.
// Scenarios:
// - a tone written to the speaker pipe is played on the default sink (heard on its monitor), and on the sink named
//   under "outputN" when one is; written 20 ms at a time as the mixer does, it begins within the first 400 ms;
// - a tone fed into the pipe source named under "inputN" reaches the microphone pipe; muted, the pipe gets zeros of
//   the usual length;
// - a chosen sink that is unloaded: the next set-up and a new choice of its stale id fall back to the default sink;
// - loading and unloading a sink reach the preferences as device-list changes;
// - the playback gain of the stored volume and of the slider, as a table and on the server;
// - start and stop: the capture stream runs only between them.
#include "engine/media/sound/sound_device.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "engine/media/pipes/media_pipes.h"
#include "engine/media/sound/audio_device_list.h"
#include "engine/media/sound/sound_volume.h"
#include "support/main_thread_queue.h"
#include "support/sound_server.h"
#include "support/sound_signals.h"

namespace {

using namespace std::chrono_literals;
using media_test::fill_sine;
using media_test::loudest_half_second;
using media_test::tone_power;

constexpr double kToneHz = 1000;
constexpr double kOtherHz = 1700;
constexpr std::size_t kFrameSamples = 160;
// Streams start late on a busy machine: waits end when what they wait for has come, within this bound.
constexpr auto kSlowStartBound = 10s;
// What the server still holds after our stream took the last samples, with room to spare.
constexpr auto kServerLatency = 600ms;

class SoundDeviceTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(media_test::sound_server(), nullptr);
    ASSERT_TRUE(media::make_sound_pipes());
  }
  void TearDown() override { media::close_sound_pipes(); }

  // The set-up order of the phone: init, playback, capture and devices.
  std::unique_ptr<media::SoundDevice> make_device() {
    auto device = std::make_unique<media::SoundDevice>(preferences_);
    device->CreateDefaultAU();
    device->TestDefaultAU();
    return device;
  }

  // One second of tone into the speaker pipe; what the monitor of `sink` recorded while it played. However slowly the
  // stream starts on a busy machine, it is stopped only after it took the whole tone and the server played it out.
  std::vector<int16_t> play_tone_and_record(media::SoundDevice& device, const std::string& sink) {
    // The recorder lags on a busy machine: its present length may lie well before this moment.
    const auto start = media_test::settled_monitor_length(sink);
    EXPECT_EQ(device.StartRendering(), 0);
    std::vector<int16_t> tone(8000);
    fill_sine(tone, kToneHz, 0.5);
    // 20 ms at a time on the mixer's schedule: audio far ahead of the speaker would lose its oldest part, and a writer
    // that falls behind would underrun it.
    const auto first = std::chrono::steady_clock::now();
    for (std::size_t at = 0; at < tone.size(); at += kFrameSamples) {
      EXPECT_EQ(::write(pipedesc[media::kPipeWrite], tone.data() + at, kFrameSamples * 2), ssize_t(kFrameSamples * 2));
      std::this_thread::sleep_until(first + (at / kFrameSamples + 1) * 20ms);
    }
    const auto taken_by = std::chrono::steady_clock::now() + kSlowStartBound;
    int waiting = 1;
    while (waiting > 0 && std::chrono::steady_clock::now() < taken_by) {
      std::this_thread::sleep_for(20ms);
      if (::ioctl(pipedesc[media::kPipeRead], FIONREAD, &waiting) != 0) waiting = 0;
    }
    EXPECT_EQ(waiting, 0) << "the playback stream did not take the tone";
    std::this_thread::sleep_for(kServerLatency);
    device.StopRendering();
    return media_test::monitor_after(sink, start);
  }

  // What reaches the microphone pipe until `wanted` samples came (or the bound for a slow start ran out).
  static std::vector<int16_t> read_microphone(std::size_t wanted) {
    std::vector<int16_t> samples;
    const auto deadline = std::chrono::steady_clock::now() + kSlowStartBound;
    std::array<int16_t, 512> piece;
    while (samples.size() < wanted && std::chrono::steady_clock::now() < deadline) {
      const auto got = ::read(soundFromMic[media::kPipeRead], piece.data(), sizeof piece);
      if (got > 0) {
        samples.insert(samples.end(), piece.begin(), piece.begin() + got / 2);
      } else {
        std::this_thread::sleep_for(5ms);
      }
    }
    return samples;
  }

  media_test::TestPreferences preferences_;
};

// A tone at level 0.5 gives 0.0625 over a span it fills; the recording also holds silence before and after it, so
// the tone is judged where it plays: at about its level, and far above another frequency there.
bool carries_tone(std::span<const int16_t> samples, double frequency, double other) {
  const auto window = loudest_half_second(samples, frequency);
  return tone_power(window, frequency) > 0.03 && tone_power(window, frequency) > 50 * tone_power(window, other);
}

TEST_F(SoundDeviceTest, SpeakerPipeToneIsPlayedOnTheDefaultSink) {
  auto device = make_device();
  const auto speaker = play_tone_and_record(*device, "speaker");
  ASSERT_GT(speaker.size(), 8000u);
  EXPECT_TRUE(carries_tone(speaker, kToneHz, kOtherHz));
  EXPECT_EQ(device->OutputDevice(), media_test::output_id("Speaker"));
}

TEST_F(SoundDeviceTest, SpeakerPipeToneIsPlayedOnTheOutputNamedInTheSettings) {
  preferences_.texts["outputN"] = "Headset";
  auto device = make_device();
  const auto speaker_start = media_test::sound_server()->monitor_samples("speaker").size();
  const auto headset = play_tone_and_record(*device, "headset");
  EXPECT_TRUE(carries_tone(headset, kToneHz, kOtherHz));
  EXPECT_LT(tone_power(media_test::monitor_after("speaker", speaker_start), kToneHz), 1e-6);
  EXPECT_EQ(device->OutputDevice(), media_test::output_id("Headset"));
  EXPECT_EQ(device->OutputCurrentDevice(), media_test::output_id("Headset"));
}

TEST_F(SoundDeviceTest, FirstAudioAfterStartWaitsOnlyForTheRefill) {
  auto device = make_device();
  const auto recorded = play_tone_and_record(*device, "speaker");
  ASSERT_GT(recorded.size(), 8000u);
  // The refill after start ends once the request and a frame wait, before its longest 400 ms: the tone begins within
  // the first 3200 samples. The recording starts at most at the start of the stream, so the recorder's lag can only
  // make the tone look later, never earlier.
  const std::size_t onset =
      std::find_if(recorded.begin(), recorded.end(), [](int16_t s) { return std::abs(s) > 1000; }) - recorded.begin();
  ASSERT_LT(onset, recorded.size()) << "no tone";
  EXPECT_LT(onset, 3200u);
  EXPECT_TRUE(carries_tone(std::span(recorded).subspan(onset), kToneHz, kOtherHz));
}

TEST_F(SoundDeviceTest, MicrophoneToneReachesTheMicrophonePipe) {
  preferences_.texts["inputN"] = "Microphone";
  auto device = make_device();
  EXPECT_EQ(device->InputDevice(), media::NAudioDeviceList::GetDevIdForName(true, "Microphone"));
  media_test::MicrophoneFeeder feeder(440);
  ASSERT_EQ(device->StartRendering(), 0);
  const auto samples = read_microphone(12000);
  device->StopRendering();
  ASSERT_GT(samples.size(), 4000u);
  EXPECT_TRUE(carries_tone(std::span(samples).last(4000), 440, 1000));
}

TEST_F(SoundDeviceTest, MutedMicrophoneGivesZerosOfTheUsualLength) {
  auto device = make_device();
  device->SetMute(true);
  EXPECT_TRUE(device->Mute());
  media_test::MicrophoneFeeder feeder(440);
  ASSERT_EQ(device->StartRendering(), 0);
  const auto samples = read_microphone(8000);
  device->StopRendering();
  // About 8000 samples a second go on arriving; every one of them is zero.
  EXPECT_GE(samples.size(), 8000u);
  EXPECT_TRUE(std::all_of(samples.begin(), samples.end(), [](int16_t s) { return s == 0; }));
}

TEST_F(SoundDeviceTest, UnloadedOutputFallsBackToTheDefaultSink) {
  auto* server = media_test::sound_server();
  const auto module =
      server->load_module({"module-null-sink", "sink_name=spare", "sink_properties=device.description=Spare"});
  ASSERT_TRUE(module);
  preferences_.texts["outputN"] = "Spare";
  auto device = make_device();
  const uint32_t spare = media_test::output_id("Spare");
  ASSERT_NE(spare, 0u);
  EXPECT_EQ(device->OutputDevice(), spare);

  ASSERT_TRUE(server->unload_module(*module));
  EXPECT_EQ(media_test::output_id("Spare"), 0u);
  // A device chosen by its stale id, and a device set up anew from the stored name, both land on the default.
  EXPECT_EQ(device->SetOutputDeviceAsCurrent(spare), 0);
  EXPECT_EQ(device->OutputDevice(), media_test::output_id("Speaker"));
  device.reset();
  auto fresh = make_device();
  EXPECT_EQ(fresh->OutputDevice(), media_test::output_id("Speaker"));
  EXPECT_TRUE(carries_tone(play_tone_and_record(*fresh, "speaker"), kToneHz, kOtherHz));
}

TEST_F(SoundDeviceTest, LoadingAndUnloadingASinkReportDeviceListChanges) {
  auto device = make_device();
  auto* server = media_test::sound_server();
  const int before = preferences_.device_list_changes;
  const auto module =
      server->load_module({"module-null-sink", "sink_name=plugged", "sink_properties=device.description=Plugged"});
  ASSERT_TRUE(module);
  media_test::MainThreadQueue waiter;
  EXPECT_TRUE(waiter.run_until([&] { return preferences_.device_list_changes > before; }, 3000ms));
  const int after_load = preferences_.device_list_changes;
  ASSERT_TRUE(server->unload_module(*module));
  EXPECT_TRUE(waiter.run_until([&] { return preferences_.device_list_changes > after_load; }, 3000ms));
}

TEST_F(SoundDeviceTest, VolumeGivesTheGainOfItsTable) {
  struct Case {
    double stored;
    double gain;
  };
  for (const auto& c : {Case{0.0, 1.5}, Case{1.0, 0.015}, Case{50.0, 0.75}, Case{95.0, 1.425}, Case{96.0, 1.5}}) {
    EXPECT_DOUBLE_EQ(media::stored_volume_gain(c.stored), c.gain) << c.stored;
  }
  struct SliderCase {
    int slider;
    double gain;
  };
  for (const auto& c : {SliderCase{-5, 0.0}, SliderCase{0, 0.0}, SliderCase{50, 0.75}, SliderCase{99, 1.485},
                        SliderCase{100, 1.5}, SliderCase{150, 1.5}}) {
    EXPECT_DOUBLE_EQ(media::slider_volume_gain(c.slider), c.gain) << c.slider;
  }
  auto device = make_device();
  device->SetVolume2(50);
  EXPECT_NEAR(media_test::stream_gain_db("call audio").value_or(99), media_test::gain_db(0.75), 0.05);
  device->SetVolume(0.0);
  EXPECT_NEAR(media_test::stream_gain_db("call audio").value_or(99), media_test::gain_db(1.5), 0.05);
}

TEST_F(SoundDeviceTest, CaptureRunsBetweenStartAndStop) {
  auto device = make_device();
  EXPECT_FALSE(device->IsRunning());
  EXPECT_EQ(device->StartRendering(), 0);
  EXPECT_TRUE(device->IsRunning());
  EXPECT_TRUE(device->IsRunning(media::SoundDevice::Unit::kPlayback));
  EXPECT_EQ(device->StartRendering(), 0);
  EXPECT_EQ(device->StopRendering(), 0);
  EXPECT_FALSE(device->IsRunning());
  device->CloseDefaultAU();
  EXPECT_EQ(pipedesc[0], -1);
  EXPECT_EQ(soundFromMic[1], -1);
  EXPECT_FALSE(device->IsRunning());
}

}  // namespace
