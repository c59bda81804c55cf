// Live audio between the stack with the call handlers, the real media engine and our sound device on a private
// PulseAudio server (null sink "Speaker", pipe source "Microphone"), and a real baresip 1.0, both registered with a
// real kamailio on loopback.
// Scenarios (RFC 3261 13, 14, 15; RFC 3264 6; RFC 4733 2.3):
// - per codec (PCMU, PCMA, G.722, GSM), baresip calls us and we answer: the tone baresip plays from a wav file
//   (aufile) reaches our speaker sink, heard on its monitor; the other tone we feed into our microphone source reaches
//   baresip's recording of what it received (sndfile); a key we send reaches baresip as a telephone event of that
//   digit; we hang up.
// - a caller (SIPp) holds the answered call (sendonly): our answer receives only, from our own address, the media
//   runs on and the music it streams to that address reaches our speaker (RFC 3264 6.1, 8.4).
// - two calls in a row, each with other tones both ways: nothing of the first call's tones is heard in the second,
//   neither on our speaker nor in what baresip received.
// - our microphone runs with one tone before the call and another from just before we answer: baresip receives
//   the second and nothing of the first.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/calls/calls.h"
#include "engine/calls/codec_order.h"
#include "engine/calls/phone_globals.h"
#include "engine/calls/sdp.h"
#include "engine/calls/sound_control.h"
#include "engine/media/sound/sound_device.h"
#include "peers/find_program.h"
#include "peers/free_port.h"
#include "peers/run_program.h"
#include "peers/temp_dir.h"
#include "support/baresip_kamailio_fixture.h"
#include "support/call_commands.h"
#include "support/call_dispatch.h"
#include "support/sdp_offers.h"
#include "support/sipp_peer.h"
#include "support/sound_server.h"
#include "support/sound_signals.h"

namespace calls_test {
namespace {

using namespace std::chrono_literals;
using media_test::tone_power;

constexpr double kBaresipHz = 600;
constexpr double kOurHz = 1000;
// The tones of a second call, or of our microphone once the call is answered.
constexpr double kBaresipNextHz = 400;
constexpr double kOurNextHz = 1400;
// baresip's aufile takes its source rate and channels (ausrc_srate 48000, ausrc_channels 2).
constexpr int kSourceRate = 48000;
constexpr int kSourceChannels = 2;
constexpr int kToneSeconds = 20;
constexpr auto kMediaTime = 3s;

// Mono samples and their rate.
struct Recording {
  std::vector<int16_t> samples;
  int rate = 0;
};

// A stereo S16 wav of the tone at half scale, put in place at once (a baresip call playing the old file keeps it).
bool write_tone_file(const std::filesystem::path& path, double frequency = kBaresipHz) {
  const std::filesystem::path written_path = path.string() + ".new";
  SF_INFO info{.samplerate = kSourceRate, .channels = kSourceChannels, .format = SF_FORMAT_WAV | SF_FORMAT_PCM_16};
  SNDFILE* file = sf_open(written_path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) return false;
  std::vector<int16_t> mono(std::size_t{kSourceRate} * kToneSeconds);
  media_test::fill_sine(mono, frequency, 0.5, 0, kSourceRate);
  std::vector<int16_t> frames;
  frames.reserve(mono.size() * kSourceChannels);
  for (int16_t sample : mono) frames.insert(frames.end(), kSourceChannels, sample);
  const bool written = sf_writef_short(file, frames.data(), sf_count_t(mono.size())) == sf_count_t(mono.size());
  sf_close(file);
  std::error_code error;
  std::filesystem::rename(written_path, path, error);
  return written && !error;
}

// The first channel of a wav file.
std::optional<Recording> read_first_channel(const std::filesystem::path& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return std::nullopt;
  std::vector<int16_t> frames(std::size_t(info.frames) * info.channels);
  const sf_count_t read = sf_readf_short(file, frames.data(), info.frames);
  sf_close(file);
  Recording recording{.rate = info.samplerate};
  for (sf_count_t i = 0; i < read; ++i) recording.samples.push_back(frames[std::size_t(i) * info.channels]);
  return recording;
}

// The recording at 8000 Hz, where the measures work; the tones lie far below any rate's aliasing.
std::vector<int16_t> at_8000_hz(const Recording& recording) {
  const int step = recording.rate / media_test::kRate;
  if (step <= 1) return recording.samples;
  std::vector<int16_t> samples;
  for (std::size_t i = 0; i < recording.samples.size(); i += step) samples.push_back(recording.samples[i]);
  return samples;
}

// The tone plays in the loudest half second far above silence and far above the other tone. On a loaded machine
// the speaker plays in bursts, which lowers the half second's level some twentyfold (tones are sent at 0.0625).
::testing::AssertionResult carries_tone(std::span<const int16_t> samples, double frequency, double other) {
  constexpr double kAudible = 0.0005;
  const auto window = media_test::loudest_half_second(samples, frequency);
  const double power = tone_power(window, frequency);
  const double other_power = tone_power(window, other);
  if (power > kAudible && power > 20 * other_power) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << samples.size() << " samples, power " << power << " at " << frequency
                                       << " Hz, " << other_power << " at " << other << " Hz";
}

// Not even half a second of the tone anywhere in the samples.
::testing::AssertionResult lacks_tone(std::span<const int16_t> samples, double frequency) {
  constexpr double kInaudible = 0.00005;
  const double power = tone_power(media_test::loudest_half_second(samples, frequency), frequency);
  if (power < kInaudible) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << samples.size() << " samples, power " << power << " at " << frequency << " Hz";
}

// baresip's recording of what it received in the call that just ended ("dump-<time>-dec.wav").
std::optional<Recording> received_by_baresip(const std::filesystem::path& dir) {
  std::optional<std::filesystem::path> found;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().filename().string().ends_with("-dec.wav")) found = entry.path();
  }
  if (!found) return std::nullopt;
  auto recording = read_first_channel(*found);
  std::filesystem::remove(*found);
  return recording;
}

class LiveAudioThroughKamailio : public BaresipKamailioFixture {
 protected:
  void SetUp() override {
    // The server comes first: the fixture's baresip and our device are its clients through PULSE_SERVER.
    ASSERT_NE(media_test::sound_server(), nullptr);
    files_ = std::make_unique<peers::TempDir>("tvx-live-audio-");
    std::filesystem::create_directory(recordings());
    ASSERT_TRUE(write_tone_file(tone_file()));
    BaresipKamailioFixture::SetUp();
  }

  peers::BaresipOptions baresip_options() const override {
    peers::BaresipOptions options = BaresipKamailioFixture::baresip_options();
    options.audio_source = "aufile," + tone_file().string();
    options.recording_dir = recordings().string();
    return options;
  }

  std::filesystem::path tone_file() const { return files_->path() / "tone.wav"; }

  // Answers the call and runs until baresip and the media engine have it.
  void answer(CaseCall& incoming) {
    ASSERT_NE(incoming.record, nullptr);
    EXPECT_EQ(answer_call(incoming.record), 0);
    ASSERT_TRUE(incoming.dispatch.run_until_type(sipua::SIPUA_CALL_ACK, kSipTimeout));
    EXPECT_TRUE(baresip->wait_for_event("CALL_ESTABLISHED", kSipTimeout).has_value());
    ASSERT_TRUE(participants_become(incoming.dispatch, 1));
  }

  // Hangs up, then waits until baresip has ended the call too.
  void hang_up(CaseCall& incoming, int cid) {
    EXPECT_EQ(terminate_call(cid), 0);
    EXPECT_TRUE(baresip->wait_for_event("CALL_CLOSED", kSipTimeout).has_value());
    incoming.dispatch.run_for(300ms);
  }

  // Taken once the recorder has caught up, so that the end of an earlier call is not counted as later sound.
  std::size_t speaker_position() const { return media_test::settled_monitor_length("speaker"); }

  // Waits (5 s at most) until the speaker's last half second lacks the tone: what a call sent before its hang-up
  // still plays out of the sound server's buffer for a while on a loaded machine.
  static void wait_until_speaker_lacks(double frequency) {
    constexpr std::size_t kHalfSecond = media_test::kRate / 2;
    for (const auto deadline = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < deadline;
         std::this_thread::sleep_for(100ms)) {
      const std::size_t length = media_test::settled_monitor_length("speaker");
      const auto tail = media_test::monitor_after("speaker", length > kHalfSecond ? length - kHalfSecond : 0);
      if (lacks_tone(tail, frequency)) return;
    }
  }
  std::filesystem::path recordings() const { return files_->path() / "received"; }

  std::unique_ptr<peers::TempDir> files_;
};

TEST_F(LiveAudioThroughKamailio, TonesAndDigitsCrossEachCodec) {
  struct Case {
    int codec;
    const char* order;
    char digit;
  };
  const Case cases[] = {
      {engine::CODEC_PCMU, "0 8 3 9 101\r\n", '1'},
      {engine::CODEC_PCMA, "8 0 3 9 101\r\n", '5'},
      {engine::CODEC_G722, "9 0 8 3 101\r\n", '9'},
      {engine::CODEC_GSM, "3 0 8 9 101\r\n", '#'},
  };
  media_test::TestPreferences preferences;
  media::SoundDevice device(preferences);
  device.CreateDefaultAU();
  device.TestDefaultAU();
  ASSERT_EQ(device.StartRendering(), 0);
  media_test::MicrophoneFeeder microphone(kOurHz);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.order);
    CaseCall incoming(*this, c.codec, c.order);
    ASSERT_NE(incoming.record, nullptr);
    const int cid = incoming.record->cid;
    const auto speaker_from = media_test::sound_server()->monitor_samples("speaker").size();
    EXPECT_EQ(answer_call(incoming.record), 0);
    ASSERT_TRUE(incoming.dispatch.run_until_type(sipua::SIPUA_CALL_ACK, kSipTimeout));
    EXPECT_TRUE(baresip->wait_for_event("CALL_ESTABLISHED", kSipTimeout).has_value());
    ASSERT_TRUE(participants_become(incoming.dispatch, 1));
    incoming.dispatch.run_for(kMediaTime);

    engine::os_sound_send_DTMF(c.digit);
    const auto key = baresip->wait_for_event("CALL_DTMF_START", kSipTimeout);
    ASSERT_TRUE(key.has_value());
    EXPECT_NE(key->find(std::string("\"param\":\"") + c.digit + "\""), std::string::npos) << *key;
    incoming.dispatch.run_for(500ms);

    EXPECT_EQ(terminate_call(cid), 0);
    EXPECT_TRUE(baresip->wait_for_event("CALL_CLOSED", kSipTimeout).has_value());
    EXPECT_TRUE(carries_tone(media_test::monitor_after("speaker", speaker_from), kBaresipHz, kOurHz));
    const auto received = received_by_baresip(recordings());
    ASSERT_TRUE(received.has_value());
    EXPECT_TRUE(carries_tone(at_8000_hz(*received), kOurHz, kBaresipHz));
    incoming.dispatch.run_for(300ms);
  }
  device.StopRendering();
}

// baresip stops sending while it holds a call, so SIPp is the holder here: it calls us straight, holds, and streams
// a PCMU tone file to the address of our answer.
TEST_F(LiveAudioThroughKamailio, HeldCallReceivesOnlyAndHearsTheHoldersMusic) {
  if (!peers::find_program("sipp")) GTEST_SKIP() << "SIPp is not installed";
  const std::filesystem::path music = files_->path() / "music.wav";
  const peers::ProgramResult made = peers::run_program({"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                                                        "sine=frequency=600:sample_rate=8000:duration=20", "-ac", "1",
                                                        "-c:a", "pcm_mulaw", music.string()});
  ASSERT_EQ(made.exit_status, 0) << made.output;
  media_test::TestPreferences preferences;
  media::SoundDevice device(preferences);
  device.CreateDefaultAU();
  device.TestDefaultAU();
  ASSERT_EQ(device.StartRendering(), 0);
  media_test::MicrophoneFeeder microphone(kOurHz);
  sdp_test::CodecSettings codec(engine::CODEC_PCMU, 0);
  CallDispatch dispatch("0 8 3 9 101\r\n", engine::default_video_codec_order(125));
  SippPeer holder("held_call.xml", stack_port(), {{"@tone@", music.string()}}, 1, 1000, true);
  ASSERT_TRUE(dispatch.run_until_type(sipua::SIPUA_CALL_INVITE, kSipTimeout)) << holder.log();
  call* record = engine::call_locate_call_by_cid(dispatch.last(sipua::SIPUA_CALL_INVITE)->result);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(answer_call(record), 0);
  ASSERT_TRUE(dispatch.run_until_type(sipua::SIPUA_CALL_ACK, kSipTimeout)) << holder.log();

  ASSERT_TRUE(dispatch.run_until_type(sipua::SIPUA_CALL_REINVITE, kSipTimeout)) << holder.log();
  EXPECT_EQ(dispatch.last(sipua::SIPUA_CALL_REINVITE)->result, 1);
  EXPECT_EQ(record->hold_state, engine::kHoldByPeer);
  EXPECT_EQ(record->local_direction, engine::SDP_RECVONLY);
  EXPECT_EQ(record->media_running, 1);
  ASSERT_TRUE(participants_become(dispatch, 1));
  const auto held_from = speaker_position();
  dispatch.run_for(kMediaTime);
  EXPECT_TRUE(carries_tone(media_test::monitor_after("speaker", held_from), kBaresipHz, kOurHz)) << holder.log();
  EXPECT_TRUE(dispatch.run_until_type(sipua::SIPUA_CALL_CLOSED, kSipTimeout)) << holder.log();
  EXPECT_TRUE(holder.finished(5s)) << holder.log();
  device.StopRendering();
}

TEST_F(LiveAudioThroughKamailio, SecondCallCarriesNothingOfTheFirst) {
  media_test::TestPreferences preferences;
  media::SoundDevice device(preferences);
  device.CreateDefaultAU();
  device.TestDefaultAU();
  ASSERT_EQ(device.StartRendering(), 0);
  {
    media_test::MicrophoneFeeder microphone(kOurHz);
    CaseCall first(*this, engine::CODEC_PCMU, "0 8 3 9 101\r\n");
    answer(first);
    const int cid = first.record->cid;
    first.dispatch.run_for(500ms);
    // The next call's baresip plays another file; this one goes on with the file it opened.
    ASSERT_TRUE(write_tone_file(tone_file(), kBaresipNextHz));
    first.dispatch.run_for(kMediaTime);
    hang_up(first, cid);
    wait_until_speaker_lacks(kBaresipHz);
    std::filesystem::remove_all(recordings());
    std::filesystem::create_directory(recordings());
  }
  media_test::MicrophoneFeeder microphone(kOurNextHz);
  CaseCall second(*this, engine::CODEC_PCMU, "0 8 3 9 101\r\n");
  const auto second_from = speaker_position();
  answer(second);
  const int cid = second.record->cid;
  second.dispatch.run_for(kMediaTime);
  hang_up(second, cid);

  const auto heard = media_test::monitor_after("speaker", second_from);
  EXPECT_TRUE(carries_tone(heard, kBaresipNextHz, kBaresipHz));
  EXPECT_TRUE(lacks_tone(heard, kBaresipHz));
  const auto received = received_by_baresip(recordings());
  ASSERT_TRUE(received.has_value());
  EXPECT_TRUE(carries_tone(at_8000_hz(*received), kOurNextHz, kOurHz));
  EXPECT_TRUE(lacks_tone(at_8000_hz(*received), kOurHz));
  device.StopRendering();
}

TEST_F(LiveAudioThroughKamailio, MicrophoneAudioFromBeforeTheCallIsNotSent) {
  media_test::TestPreferences preferences;
  media::SoundDevice device(preferences);
  device.CreateDefaultAU();
  device.TestDefaultAU();
  ASSERT_EQ(device.StartRendering(), 0);
  auto microphone = std::make_unique<media_test::MicrophoneFeeder>(kOurHz);
  CaseCall incoming(*this, engine::CODEC_PCMU, "0 8 3 9 101\r\n");
  ASSERT_NE(incoming.record, nullptr);
  incoming.dispatch.run_for(2s);
  // What the microphone took until now is from before the call.
  microphone = std::make_unique<media_test::MicrophoneFeeder>(kOurNextHz);
  incoming.dispatch.run_for(300ms);
  answer(incoming);
  const int cid = incoming.record->cid;
  incoming.dispatch.run_for(kMediaTime);
  hang_up(incoming, cid);

  const auto received = received_by_baresip(recordings());
  ASSERT_TRUE(received.has_value());
  EXPECT_TRUE(carries_tone(at_8000_hz(*received), kOurNextHz, kOurHz));
  EXPECT_TRUE(lacks_tone(at_8000_hz(*received), kOurHz));
  device.StopRendering();
}

}  // namespace
}  // namespace calls_test
