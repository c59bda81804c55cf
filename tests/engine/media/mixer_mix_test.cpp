// The mixer's rounds with calls whose far ends are sockets here, paced as a real call is (one frame each 20 ms from
// the microphone and from every far end), judged by the tones (Goertzel) in what the speaker and the far ends get.
// Scenarios:
// - One call: its far end's audio reaches the speaker.
// - A/B conference: each far end is sent the other's audio and not its own; the speaker plays both.
// - Transfer modes 1 and 4: that call is neither heard nor sent anything; its audio still reaches the other call.
// - A sendonly call is sent its tone file, not the microphone, and its far end is not heard.
// - A new source (SSRC) on one call empties that call's receive buffer only.
// - Packets of another payload type than the negotiated one (comfort noise, telephone events, another codec) and
//   packets carrying our own SSRC are dropped (RFC 3550 8.2 loops).
// - What the microphone gathered before the first call is not sent to it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "engine/media/codec/g711.h"
#include "engine/media/mixer/packet_receive.h"
#include "engine/media/mixer/participant.h"
#include "engine/media/mixer/rtp_channel.h"
#include "peers/temp_dir.h"
#include "support/mixer_fixture.h"
#include "support/signals.h"

namespace media_test {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kFrame = 160;
constexpr int kFrames = 40;  // 0.8 s
constexpr double kMicrophoneHz = 1500;
constexpr double kToneHz[] = {500, 900};
constexpr double kFileHz = 700;

struct Talker {
  FarEnd far_end;
  std::unique_ptr<call> record;
  std::vector<std::int16_t> voice;  // what the far end says
  std::uint32_t ssrc;
  int payload_type = 0;  // what its packets say they carry (their payload is PCMU all the same)
};

// Each 20 ms: one microphone frame into the mixer, one PCMU packet from every far end.
void run_call(MixerFixture& mixer, const std::vector<Talker*>& talkers) {
  const auto microphone = tone(kMicrophoneHz, kFrames * 0.02, 0.2);
  auto next = std::chrono::steady_clock::now();
  for (int frame = 0; frame < kFrames; ++frame) {
    const auto frame_start = microphone.data() + frame * kFrame;
    mixer.play_microphone({frame_start, frame_start + kFrame});
    for (Talker* talker : talkers) {
      std::vector<std::uint8_t> payload(kFrame);
      media::mulaw_enc(talker->voice.data() + frame * kFrame, kFrame * 2, payload.data());
      talker->far_end.rtp.send_to(
          talker->far_end.local_port,
          build_rtp(talker->payload_type, static_cast<std::uint16_t>(frame), frame * kFrame, talker->ssrc, payload));
    }
    next += 20ms;
    std::this_thread::sleep_until(next);
  }
}

std::vector<std::int16_t> decoded(const std::vector<RtpPacket>& packets) {
  std::vector<std::int16_t> pcm;
  for (const auto& packet : packets) {
    if (packet.payload_type == 0) {
      std::vector<std::int16_t> samples(packet.payload.size());
      media::mulaw_dec(packet.payload.data(), packet.payload.size(), samples.data());
      pcm.insert(pcm.end(), samples.begin(), samples.end());
    }
  }
  return pcm;
}

// Clearly there: more than a thousandth of the strongest of the tones looked for.
bool has_tone(const std::vector<std::int16_t>& pcm, double hz) {
  double strongest = 1;
  for (double f : {kMicrophoneHz, kToneHz[0], kToneHz[1], kFileHz}) {
    strongest = std::max(strongest, goertzel_power(pcm, f));
  }
  return goertzel_power(pcm, hz) > strongest / 1000;
}

struct Heard {
  std::vector<std::int16_t> speaker;
  std::vector<std::vector<std::int16_t>> sent;  // per talker
};

Heard run(MixerFixture& mixer, const std::vector<Talker*>& talkers) {
  Heard heard;
  std::thread listener([&] { heard.speaker = mixer.hear_speaker(std::chrono::milliseconds(kFrames * 20 + 300)); });
  run_call(mixer, talkers);
  listener.join();
  for (Talker* talker : talkers) {
    heard.sent.push_back(decoded(rtp_packets(talker->far_end.rtp.receive_all(100ms))));
  }
  return heard;
}

std::unique_ptr<Talker> talker(int index) {
  auto made = std::make_unique<Talker>();
  made->record = make_call(made->far_end, 0);
  made->voice = tone(kToneHz[index], kFrames * 0.02 + 0.1, 0.3);
  made->ssrc = 0x1000 + static_cast<std::uint32_t>(index);
  return made;
}

TEST(MixerMixTest, OneCallsFarEndReachesTheSpeaker) {
  MixerFixture mixer;
  auto a = talker(0);
  ASSERT_EQ(mixer.add(*a->record, a->far_end), 1);
  const Heard heard = run(mixer, {a.get()});
  ASSERT_GT(heard.speaker.size(), kFrames * kFrame / 2);
  EXPECT_TRUE(has_tone(heard.speaker, kToneHz[0]));
  EXPECT_TRUE(has_tone(heard.sent[0], kMicrophoneHz));
  EXPECT_FALSE(has_tone(heard.sent[0], kToneHz[0]));
}

TEST(MixerMixTest, ConferencePartiesHearEachOtherAndTheUser) {
  MixerFixture mixer;
  auto a = talker(0);
  auto b = talker(1);
  ASSERT_EQ(mixer.add(*a->record, a->far_end), 1);
  ASSERT_EQ(mixer.add(*b->record, b->far_end), 2);
  const Heard heard = run(mixer, {a.get(), b.get()});
  EXPECT_TRUE(has_tone(heard.speaker, kToneHz[0]));
  EXPECT_TRUE(has_tone(heard.speaker, kToneHz[1]));
  EXPECT_TRUE(has_tone(heard.sent[0], kToneHz[1]));
  EXPECT_FALSE(has_tone(heard.sent[0], kToneHz[0]));
  EXPECT_TRUE(has_tone(heard.sent[1], kToneHz[0]));
  EXPECT_FALSE(has_tone(heard.sent[1], kToneHz[1]));
  EXPECT_TRUE(has_tone(heard.sent[0], kMicrophoneHz));
  EXPECT_TRUE(has_tone(heard.sent[1], kMicrophoneHz));
}

TEST(MixerMixTest, ACallInTransferIsSetAsideButStillHeardByTheOther) {
  for (int mode : {1, 4}) {
    SCOPED_TRACE(mode);
    MixerFixture mixer;
    auto a = talker(0);
    auto b = talker(1);
    a->record->ext_mode = mode;
    ASSERT_EQ(mixer.add(*a->record, a->far_end), 1);
    ASSERT_EQ(mixer.add(*b->record, b->far_end), 2);
    const Heard heard = run(mixer, {a.get(), b.get()});
    EXPECT_FALSE(has_tone(heard.speaker, kToneHz[0]));
    EXPECT_TRUE(has_tone(heard.speaker, kToneHz[1]));
    EXPECT_TRUE(heard.sent[0].empty());
    EXPECT_TRUE(has_tone(heard.sent[1], kToneHz[0]));
  }
}

TEST(MixerMixTest, ASendonlyCallIsSentItsFileAndNotHeard) {
  peers::TempDir tones("tvx-tones-");
  {
    const auto file_tone = tone(kFileHz, 1.0, 0.3);
    std::ofstream out(tones.path() / "MusicOnHold.raw", std::ios::binary);
    for (std::int16_t sample : file_tone) {
      const char big_endian[2] = {static_cast<char>(sample >> 8), static_cast<char>(sample & 0xFF)};
      out.write(big_endian, 2);
    }
  }
  MixerFixture mixer;
  mixer.engine.tones_folder_ = tones.path();
  auto a = talker(0);
  std::strcpy(a->record->local_file, "MusicOnHold.raw");
  a->record->local_direction = 1;
  ASSERT_EQ(mixer.add(*a->record, a->far_end), 1);
  const Heard heard = run(mixer, {a.get()});
  EXPECT_TRUE(has_tone(heard.sent[0], kFileHz));
  EXPECT_FALSE(has_tone(heard.sent[0], kMicrophoneHz));
  EXPECT_FALSE(has_tone(heard.speaker, kToneHz[0]));
}

TEST(MixerMixTest, ForeignPayloadTypesAndOurOwnSourceAreNotHeard) {
  struct DropCase {
    const char* name;
    int payload_type;
    bool own_ssrc;
    bool heard;
  };
  const DropCase cases[] = {
      {"the call's codec", 0, false, true}, {"comfort noise", 13, false, false}, {"telephone event", 101, false, false},
      {"another codec", 8, false, false},   {"our own source", 0, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MixerFixture mixer;
    auto a = talker(0);
    a->payload_type = c.payload_type;
    ASSERT_EQ(mixer.add(*a->record, a->far_end), 1);
    if (c.own_ssrc) {
      mixer.play_microphone(tone(kMicrophoneHz, 0.1));
      const auto sent = rtp_packets(a->far_end.rtp.receive_all(200ms));
      ASSERT_FALSE(sent.empty());
      a->ssrc = sent.front().ssrc;
    }
    const Heard heard = run(mixer, {a.get()});
    EXPECT_EQ(has_tone(heard.speaker, kToneHz[0]), c.heard);
  }
}

TEST(MixerMixTest, MicrophoneAudioFromBeforeTheFirstCallIsNotSent) {
  MixerFixture mixer;
  mixer.play_microphone(tone(kFileHz, 1.0, 0.3));
  auto a = talker(0);
  ASSERT_EQ(mixer.add(*a->record, a->far_end), 1);
  const Heard heard = run(mixer, {a.get()});
  EXPECT_TRUE(has_tone(heard.sent[0], kMicrophoneHz));
  EXPECT_FALSE(has_tone(heard.sent[0], kFileHz));
}

TEST(MixerMixTest, ANewSourceEmptiesOnlyItsOwnCallsBuffer) {
  media::InitParticipantsStorage();
  FarEnd far_end;
  media::ReceiveTarget target{-1, 0};
  media::RtpSessionPtr session;
  far_end.open_local([&](std::uint16_t port) {
    session = media::OpenRtpSession({.remote_ip = "127.0.0.1",
                                     .remote_port = far_end.rtp.port(),
                                     .local_port = port,
                                     .payload_type = 0,
                                     .user_data = &target});
    return session != nullptr;
  });
  ASSERT_NE(session, nullptr);
  media::gParticipants[0].receive_fill = 640;
  media::gParticipants[1].receive_fill = 960;
  media::on_new_audio_source(session.get());
  EXPECT_EQ(media::gParticipants[0].receive_fill, 0u);
  EXPECT_EQ(media::gParticipants[1].receive_fill, 960u);
  session.reset();
  media::InitParticipantsStorage();
}

}  // namespace
}  // namespace media_test
