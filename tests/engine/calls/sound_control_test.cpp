// The sound control entry points over the real media engine, on real pipes and a loopback RTP far end.
// Scenarios:
// - Before any call: the participant count and a close answer 0, a key, the mute and the echo defaults are taken
//   without making the engine; the echo setting then applies at the first media start.
// - Each key's RFC 2833 event code (RFC 2833 section 3.10); keys without an event are dropped.
// - A start makes the engine, clears the speaker mute when asked (and only then) and adds the call; the count
//   follows; a close removes it. The mute and echo queries follow the engine's flags, 0 without engine.
// - During a call a key goes out as its event code to the far end.
// - A recording started before any call makes the engine with the speaker mute clear.
// - With the application folder set, a call recorded through the entry points alone becomes one stereo WAV file
//   (ffprobe), far end left, microphone right, and no raw file stays behind.
// - With the application folder set, a recorded call that we hold gets the hold beep of the application's tones
//   folder on the far end's side of the WAV file.
// - With the application folder set, a sendonly call started through the entry points is sent its tone file, found
//   in the application's tones folder, the working directory having none.
#include "engine/calls/sound_control.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "engine/media/pipes/media_pipes.h"
#include "engine/media/settings/media_settings.h"
#include "peers/ffprobe.h"
#include "peers/temp_dir.h"
#include "support/mixer_fixture.h"
#include "support/paced_call.h"
#include "support/recording_places.h"
#include "support/sound_server.h"
#include "support/sound_signals.h"

namespace {

using namespace std::chrono_literals;
using namespace engine;

class SoundControlTest : public testing::Test {
 protected:
  void SetUp() override {
    gConference.reset();
    defaultEchoCancelation = 0;
    ASSERT_TRUE(media::make_sound_pipes());
  }
  void TearDown() override {
    gConference.reset();
    media::close_sound_pipes();
    defaultEchoCancelation = 0;
  }

  // os_sound_start on the far end's local port, moved to another when another program took it meanwhile; its result.
  static int start_with(call& record, media_test::FarEnd& far_end, int clear_mute) {
    int result = -1;
    far_end.open_local([&](std::uint16_t port) {
      result = os_sound_start(&record, port, clear_mute, 0, 0);
      return load_shared(record.audio_session) != nullptr;
    });
    return result;
  }

  // 20 ms of silence into the microphone pipe, as capture would write it, so the mixer has rounds to send.
  static void feed_microphone(int frames) {
    std::vector<std::int16_t> silence(160, 0);
    for (int i = 0; i < frames; ++i)
      ASSERT_EQ(::write(soundFromMic[media::kPipeWrite], silence.data(), silence.size() * 2), 320);
  }
};

TEST_F(SoundControlTest, BeforeAnyCallNothingMakesTheEngine) {
  EXPECT_EQ(os_sound_count_participants(), 0);
  call stranger{};
  EXPECT_EQ(os_sound_close(&stranger), 0);
  os_sound_send_DTMF('#');
  os_sound_mute(1);
  os_sound_default_ec(1);
  os_sound_stop_rec();
  os_sound_ec(0x101);
  EXPECT_EQ(defaultEchoCancelation, 1);
  EXPECT_EQ(os_sound_ismute(), 0);
  EXPECT_EQ(os_sound_isec(), 0);
  EXPECT_EQ(gConference, nullptr);
}

TEST_F(SoundControlTest, KeysMapToTheirTelephoneEvents) {
  struct Case {
    char key;
    int code;
  };
  const Case cases[] = {{'0', 0},  {'9', 9},  {'*', 10}, {'#', 11}, {'A', 12}, {'B', 13},
                        {'D', 15}, {'E', -1}, {'a', -1}, {' ', -1}, {'+', -1}, {'\0', -1}};
  for (const Case& c : cases) EXPECT_EQ(dtmf_event_code(c.key), c.code) << "key " << static_cast<int>(c.key);
}

TEST_F(SoundControlTest, StartAddsTheCallAndClearsTheMuteOnlyWhenAsked) {
  media_test::FarEnd first_end, second_end;
  auto first = media_test::make_call(first_end, 0);
  auto second = media_test::make_call(second_end, 8);
  os_sound_ec(1);

  ASSERT_EQ(start_with(*first, first_end, 1), 0);
  ASSERT_NE(gConference, nullptr);
  EXPECT_TRUE(gConference->echo_cancellation_.load());
  EXPECT_EQ(os_sound_isec(), 1);
  EXPECT_EQ(os_sound_ismute(), 0);
  EXPECT_EQ(os_sound_count_participants(), 1);
  EXPECT_NE(first->audio_session, nullptr);

  os_sound_mute(1);
  EXPECT_TRUE(gConference->speaker_mute_.load());
  EXPECT_EQ(os_sound_ismute(), 1);
  ASSERT_EQ(start_with(*second, second_end, 0), 0);
  EXPECT_TRUE(gConference->speaker_mute_.load());
  EXPECT_EQ(os_sound_count_participants(), 2);

  os_sound_ec(0);
  EXPECT_FALSE(gConference->echo_cancellation_.load());
  EXPECT_EQ(os_sound_isec(), 0);
  EXPECT_EQ(os_sound_close(first.get()), 1);
  EXPECT_EQ(first->audio_session, nullptr);
  EXPECT_EQ(os_sound_close(second.get()), 0);
  EXPECT_EQ(os_sound_count_participants(), 0);
}

TEST_F(SoundControlTest, AKeyDuringACallReachesTheFarEndAsItsEvent) {
  media_test::FarEnd far_end;
  auto record = media_test::make_call(far_end, 0);
  ASSERT_EQ(start_with(*record, far_end, 1), 0);
  feed_microphone(5);
  far_end.rtp.receive_all(150ms);

  os_sound_send_DTMF('x');
  os_sound_send_DTMF('#');
  feed_microphone(15);
  std::vector<int> events;
  for (const auto& packet : media_test::rtp_packets(far_end.rtp.receive_all(500ms)))
    if (packet.payload_type == 101 && !packet.payload.empty()) events.push_back(packet.payload[0]);
  ASSERT_FALSE(events.empty());
  for (int event : events) EXPECT_EQ(event, 11);
  EXPECT_EQ(os_sound_close(record.get()), 0);
}

TEST_F(SoundControlTest, RecordingBeforeAnyCallMakesTheEngineUnmuted) {
  peers::TempDir folder("tvx-sound-control-");
  os_sound_start_rec(0, folder.path().c_str());
  ASSERT_NE(gConference, nullptr);
  EXPECT_FALSE(gConference->speaker_mute_.load());
  EXPECT_EQ(gConference->rec_directory_, folder.path().string());
  os_sound_stop_rec();
  EXPECT_EQ(os_sound_count_participants(), 0);
}

TEST_F(SoundControlTest, RecordingThroughTheEntryPointsBecomesAStereoWav) {
  set_sound_application_folder(media_test::bundle_dir());
  media_test::RecordingPlaces places;
  constexpr double kFarEndHz = 440;
  constexpr double kMicrophoneHz = 1000;
  {
    media_test::PacedCall media(kFarEndHz, kMicrophoneHz);
    media.start();
    ASSERT_EQ(start_with(media.call_record(), media.far_end(), 1), 0);
    ASSERT_TRUE(media.far_end_heard());
    os_sound_start_rec(0, places.recordings.c_str());
    ASSERT_TRUE(media_test::wait_until_recorded(gConference->recorder_.get(), 1s));
    os_sound_stop_rec();
    EXPECT_EQ(os_sound_close(&media.call_record()), 0);
    media.stop();
  }
  set_sound_application_folder("");

  const auto wavs = media_test::wait_for_recordings(places.recordings, 1);
  ASSERT_EQ(wavs.size(), 1u);
  EXPECT_EQ(peers::audio_format_text(peers::probe_audio_stream(wavs[0])), "pcm_s16le/8000/2");
  const media_test::StereoSamples wav = media_test::read_stereo_wav(wavs[0]);
  EXPECT_GT(media_test::tone_power(wav.left, kFarEndHz), media_test::tone_power(wav.left, kMicrophoneHz) * 10);
  EXPECT_GT(media_test::tone_power(wav.right, kMicrophoneHz), media_test::tone_power(wav.right, kFarEndHz) * 10);
  EXPECT_TRUE(media_test::wait_for_no_children());
  EXPECT_TRUE(media_test::files_ending(media_test::RecordingPlaces::raw_folder(places.runtime), ".raw").empty());
}

TEST_F(SoundControlTest, HoldingARecordedCallAddsTheHoldBeepFromTheApplicationFolder) {
  set_sound_application_folder(media_test::bundle_dir());
  media_test::RecordingPlaces places;
  constexpr double kFarEndHz = 440;
  constexpr double kMicrophoneHz = 1000;
  constexpr double kBeepHz = 1400;
  {
    media_test::PacedCall media(kFarEndHz, kMicrophoneHz);
    media.start();
    call& record = media.call_record();
    ASSERT_EQ(start_with(record, media.far_end(), 1), 0);
    ASSERT_TRUE(media.far_end_heard());
    os_sound_start_rec(0, places.recordings.c_str());
    ASSERT_TRUE(media_test::wait_until_recorded(gConference->recorder_.get(), 500ms));
    // Our hold restarts the call's media sendonly, as the answer to our hold's re-INVITE does.
    EXPECT_EQ(os_sound_close(&record), 0);
    media.far_end().rtp.receive_all(0ms);
    record.local_direction = kDirectionSendOnly;
    ASSERT_EQ(start_with(record, media.far_end(), 0), 0);
    // The first round that sends without the microphone records the beep; a few sent frames show it passed.
    for (int frame = 0; frame < 3; ++frame) ASSERT_TRUE(media.far_end().rtp.receive(5s).has_value()) << frame;
    os_sound_stop_rec();
    EXPECT_EQ(os_sound_close(&record), 0);
    media.stop();
  }
  set_sound_application_folder("");

  const auto wavs = media_test::wait_for_recordings(places.recordings, 1);
  ASSERT_EQ(wavs.size(), 1u);
  const media_test::StereoSamples wav = media_test::read_stereo_wav(wavs[0]);
  // The beep (0.3 s of 1400 Hz) joins the far end's side, never the microphone's.
  const double beep_left = media_test::tone_power(media_test::loudest_half_second(wav.left, kBeepHz), kBeepHz);
  const double beep_right = media_test::tone_power(media_test::loudest_half_second(wav.right, kBeepHz), kBeepHz);
  EXPECT_GT(beep_left, 0.005);
  EXPECT_GT(beep_left, beep_right * 100);
}

TEST_F(SoundControlTest, ASendonlyCallIsSentItsToneFileFromTheApplicationFolder) {
  // The working directory has no tone file, so only the application's tones folder can give the music.
  ASSERT_FALSE(std::filesystem::exists("MusicOnHold.raw"));
  set_sound_application_folder(media_test::bundle_dir());
  media_test::FarEnd far_end;
  auto record = media_test::make_call(far_end, 0);
  std::strcpy(record->local_file, "MusicOnHold.raw");
  record->local_direction = kDirectionSendOnly;
  ASSERT_EQ(start_with(*record, far_end, 1), 0);
  feed_microphone(25);
  const auto packets = media_test::rtp_packets(far_end.rtp.receive_all(600ms));
  EXPECT_EQ(os_sound_close(record.get()), 0);
  set_sound_application_folder("");

  // PCMU's silence is 0xFF and 0x7F; the music is far from it.
  std::size_t sounding = 0, bytes = 0;
  for (const auto& packet : packets) {
    if (packet.payload_type != 0) continue;
    bytes += packet.payload.size();
    for (std::uint8_t byte : packet.payload) sounding += (byte & 0x7F) != 0x7F ? 1 : 0;
  }
  ASSERT_GT(bytes, 0u) << "the far end got no PCMU packet";
  EXPECT_GT(sounding, bytes / 2);
}

}  // namespace
