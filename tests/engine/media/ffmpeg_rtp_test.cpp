// Our RTP against FFmpeg's, per codec: ffmpeg decodes what the mixer sends, from an SDP file, and the mixer decodes
// what ffmpeg sends, to the speaker. Judged by how cleanly a tone comes through (the tone fitted, the rest noise).
// Scenarios (RFC 3551 4.5 payload formats; RFC 4566 SDP for ffmpeg's side):
// - PCMU, PCMA, G.722 (8000 Hz RTP clock) and G.726-32 (dynamic payload 97, RFC 3551 packing: ffmpeg's g726le)
//   both ways; ffmpeg's G.726 stream reaches the mixer in 20 ms packets sent here.
// - GSM 06.10 (RFC 3551 4.5.8: one 33-byte frame per 20 ms packet), which ffmpeg's RTP does not carry: the payloads
//   the mixer sends, caught here, are decoded by ffmpeg's own GSM decoder as one stream, and ffmpeg's GSM stream
//   reaches the mixer in 33-byte packets sent here.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <numbers>
#include <thread>

#include "peers/port_holder.h"
#include "peers/process.h"
#include "peers/temp_dir.h"
#include "support/ffmpeg_tool.h"
#include "support/mixer_fixture.h"
#include "support/signals.h"

namespace media_test {
namespace {

using namespace std::chrono_literals;

constexpr double kHz = 440;
constexpr double kSeconds = 2.0;
constexpr auto kFfmpegBound = 20s;

struct RtpCodec {
  const char* name;
  int payload_type;
  const char* sdp_rtpmap;   // as ffmpeg reads it from the SDP file
  const char* call_rtpmap;  // as the negotiation leaves it in the call record
  std::vector<std::string> ffmpeg_encode;
  double bound_db;
  // ffmpeg's G.726 encoder makes 256 ms frames and its RTP sends each whole, longer than the mixer's 160 ms mix takes
  // in one round, and its RTP has no GSM: such a stream is sent here in 20 ms packets of this size instead.
  std::size_t paced_payload_bytes = 0;
  // For a codec ffmpeg's RTP does not read: how ffmpeg reads the payloads we send, joined into one stream.
  std::vector<std::string> joined_stream = {};
};

const RtpCodec kCodecs[] = {
    {"PCMU", 0, "PCMU/8000", "", {"-c:a", "pcm_mulaw"}, 30},
    {"PCMA", 8, "PCMA/8000", "", {"-c:a", "pcm_alaw"}, 30},
    {"G722", 9, "G722/8000", "", {"-ar", "16000", "-c:a", "g722"}, 20},
    {"G726-32",
     97,
     "G726-32/8000",
     "a=rtpmap:97 G726-32/8000",
     {"-c:a", "g726le", "-b:a", "32k", "-f", "g726le"},
     15,
     80},
    // ffmpeg encodes GSM with libgsm only; it decodes with its own decoder, named here so it is not libgsm's.
    {"GSM", 3, "", "", {"-c:a", "libgsm", "-f", "gsm"}, 20, 33, {"-f", "gsm", "-c:a", "gsm", "-ar", "8000"}},
};

// The tone at kHz fitted by least squares over `span`; its power against what is left, in dB.
double fitted_tone_snr_db(std::span<const std::int16_t> span) {
  double c = 0, s = 0;
  for (std::size_t n = 0; n < span.size(); ++n) {
    const double phase = 2 * std::numbers::pi * kHz * static_cast<double>(n) / kRate;
    c += span[n] * std::cos(phase);
    s += span[n] * std::sin(phase);
  }
  c *= 2.0 / static_cast<double>(span.size());
  s *= 2.0 / static_cast<double>(span.size());
  double signal = 0, noise = 0;
  for (std::size_t n = 0; n < span.size(); ++n) {
    const double phase = 2 * std::numbers::pi * kHz * static_cast<double>(n) / kRate;
    const double fitted = c * std::cos(phase) + s * std::sin(phase);
    signal += fitted * fitted;
    noise += (span[n] - fitted) * (span[n] - fitted);
  }
  return 10 * std::log10(signal / std::max(noise, 1.0));
}

// The best fit over half-second stretches of `samples` past its first and before its last 1000 samples: a machine
// busy enough to make the mixer drop a burst of late packets breaks the tone in one stretch, while a decoding fault
// spoils every one.
double tone_snr_db(const std::vector<std::int16_t>& samples) {
  constexpr std::size_t kStretch = 4000, kEdge = 1000, kStep = 800;
  if (samples.size() < kStretch + 2 * kEdge) {
    return -100;
  }
  double best = -100;
  for (std::size_t at = kEdge; at + kStretch + kEdge <= samples.size(); at += kStep) {
    best = std::max(best, fitted_tone_snr_db(std::span(samples).subspan(at, kStretch)));
  }
  return best;
}

void write_file(const std::filesystem::path& path, const void* data, std::size_t bytes) {
  std::ofstream(path, std::ios::binary).write(static_cast<const char*>(data), static_cast<std::streamsize>(bytes));
}

std::vector<std::int16_t> read_samples(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

bool wait_exit(peers::Process& process, std::chrono::seconds bound) {
  const auto end = std::chrono::steady_clock::now() + bound;
  while (process.running()) {
    if (std::chrono::steady_clock::now() > end) {
      return false;
    }
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

void send_paced(FarEnd& far_end, const RtpCodec& codec, const std::vector<std::uint8_t>& stream) {
  const std::size_t bytes = codec.paced_payload_bytes;
  auto next = std::chrono::steady_clock::now();
  for (std::size_t at = 0, frame = 0; at + bytes <= stream.size(); at += bytes, ++frame) {
    const std::vector<std::uint8_t> payload(stream.begin() + static_cast<std::ptrdiff_t>(at),
                                            stream.begin() + static_cast<std::ptrdiff_t>(at + bytes));
    far_end.rtp.send_to(far_end.local_port, build_rtp(codec.payload_type, static_cast<std::uint16_t>(frame),
                                                      static_cast<std::uint32_t>(frame * 160), 0x4242, payload));
    next += 20ms;
    std::this_thread::sleep_until(next);
  }
}

// ffmpeg decoding the RTP an SDP file describes into out.raw, on a port of its own once it holds it (slow to start on
// a busy machine); run again on another port when the one picked was taken first. Null process when no run got there.
struct FfmpegReceiver {
  std::unique_ptr<peers::Process> process;
  std::uint16_t port = 0;
};

FfmpegReceiver start_ffmpeg_receiver(const peers::TempDir& dir, const RtpCodec& codec) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    const std::uint16_t port = free_rtp_port();
    const std::string sdp = "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=call\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\nm=audio " +
                            std::to_string(port) + " RTP/AVP " + std::to_string(codec.payload_type) +
                            "\r\na=rtpmap:" + std::to_string(codec.payload_type) + " " + codec.sdp_rtpmap + "\r\n";
    write_file(dir.path() / "call.sdp", sdp.data(), sdp.size());
    auto ffmpeg = std::make_unique<peers::Process>(
        std::vector<std::string>{"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
                                 "-protocol_whitelist", "file,udp,rtp", "-i", (dir.path() / "call.sdp").string(), "-t",
                                 "1.5", "-f", "s16le", "-ar", "8000", "-ac", "1", (dir.path() / "out.raw").string()},
        dir.path() / "ffmpeg.log");
    const auto ready_by = std::chrono::steady_clock::now() + kFfmpegBound;
    while (ffmpeg->running() && !peers::holds_port(ffmpeg->pid(), SOCK_DGRAM, port) &&
           std::chrono::steady_clock::now() < ready_by) {
      std::this_thread::sleep_for(50ms);
    }
    if (peers::holds_port(ffmpeg->pid(), SOCK_DGRAM, port)) return {std::move(ffmpeg), port};
  }
  return {};
}

// What ffmpeg decodes, from an SDP file, of the mixer's RTP carrying the tone.
std::vector<std::int16_t> decoded_by_ffmpeg_rtp(const RtpCodec& codec) {
  peers::TempDir dir("tvx-rtp-");
  const FfmpegReceiver receiver = start_ffmpeg_receiver(dir, codec);
  EXPECT_NE(receiver.process, nullptr) << "ffmpeg held no port";
  if (receiver.process == nullptr) return {};
  peers::Process& ffmpeg = *receiver.process;
  const std::uint16_t ffmpeg_port = receiver.port;
  std::this_thread::sleep_for(100ms);

  MixerFixture mixer;
  FarEnd far_end;  // only its local port is used: the call sends to ffmpeg
  auto record = make_call(far_end, codec.payload_type, codec.call_rtpmap);
  record->remote_audio_port = ffmpeg_port;
  EXPECT_EQ(mixer.add(*record, far_end), 1);
  const auto signal = tone(kHz, kSeconds, 0.5);
  for (std::size_t at = 0; at < signal.size() && ffmpeg.running(); at += 160) {
    mixer.play_microphone(
        {signal.begin() + static_cast<std::ptrdiff_t>(at), signal.begin() + static_cast<std::ptrdiff_t>(at + 160)});
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(wait_exit(ffmpeg, std::chrono::duration_cast<std::chrono::seconds>(kFfmpegBound)));
  return read_samples(dir.path() / "out.raw");
}

// What ffmpeg decodes of the payloads of the mixer's RTP carrying the tone, caught here and joined in order.
std::vector<std::int16_t> decoded_by_ffmpeg_stream(const RtpCodec& codec) {
  MixerFixture mixer;
  FarEnd far_end;
  auto record = make_call(far_end, codec.payload_type, codec.call_rtpmap);
  EXPECT_EQ(mixer.add(*record, far_end), 1);
  mixer.play_microphone(tone(kHz, kSeconds, 0.5));
  std::vector<std::uint8_t> stream;
  for (const RtpPacket& packet :
       rtp_packets(far_end.rtp.receive_all(std::chrono::milliseconds(static_cast<int>(kSeconds * 1000) + 1000)))) {
    if (packet.payload_type == codec.payload_type) {
      EXPECT_EQ(packet.payload.size(), codec.paced_payload_bytes);
      stream.insert(stream.end(), packet.payload.begin(), packet.payload.end());
    }
  }
  return ffmpeg_to_pcm(stream, codec.joined_stream, raw_pcm_options());
}

TEST(FfmpegRtpTest, FfmpegDecodesWhatTheMixerSends) {
  for (const auto& codec : kCodecs) {
    SCOPED_TRACE(codec.name);
    const auto decoded = codec.joined_stream.empty() ? decoded_by_ffmpeg_rtp(codec) : decoded_by_ffmpeg_stream(codec);
    const double snr = tone_snr_db(decoded);
    std::printf("%s sent here, decoded by ffmpeg: %.1f dB\n", codec.name, snr);
    EXPECT_GT(snr, codec.bound_db);
  }
}

TEST(FfmpegRtpTest, MixerDecodesWhatFfmpegSends) {
  for (const auto& codec : kCodecs) {
    SCOPED_TRACE(codec.name);
    peers::TempDir dir("tvx-rtp-");
    const auto signal = tone(kHz, kSeconds, 0.5);
    write_file(dir.path() / "tone.raw", signal.data(), signal.size() * 2);

    MixerFixture mixer;
    FarEnd far_end;
    auto record = make_call(far_end, codec.payload_type, codec.call_rtpmap);
    ASSERT_EQ(mixer.add(*record, far_end), 1);

    if (codec.paced_payload_bytes > 0) {
      const auto stream = ffmpeg_from_pcm(signal, raw_pcm_options(), codec.ffmpeg_encode);
      std::thread sender([&] { send_paced(far_end, codec, stream); });
      const double snr = tone_snr_db(mixer.hear_speaker(std::chrono::milliseconds(static_cast<int>(kSeconds * 1000))));
      sender.join();
      std::printf("%s encoded by ffmpeg, decoded here: %.1f dB\n", codec.name, snr);
      EXPECT_GT(snr, codec.bound_db);
      continue;
    }
    std::vector<std::string> argv = {
        "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-re", "-f",
        "s16le",  "-ar",      "8000",         "-ac",       "1",     "-i",  (dir.path() / "tone.raw").string()};
    argv.insert(argv.end(), codec.ffmpeg_encode.begin(), codec.ffmpeg_encode.end());
    // 20 ms packets, as a phone sends them (ffmpeg would pack up to 1024 bytes).
    argv.insert(argv.end(),
                {"-max_packet_size", "200", "-f", "rtp", "rtp://127.0.0.1:" + std::to_string(far_end.local_port)});
    peers::Process ffmpeg(argv, dir.path() / "ffmpeg.log");
    // Everything the speaker gets until ffmpeg has sent its whole stream.
    std::vector<std::int16_t> heard;
    const auto end = std::chrono::steady_clock::now() + kFfmpegBound;
    while (ffmpeg.running() && std::chrono::steady_clock::now() < end) {
      const auto part = mixer.hear_speaker(100ms);
      heard.insert(heard.end(), part.begin(), part.end());
    }
    const auto tail = mixer.hear_speaker(300ms);
    heard.insert(heard.end(), tail.begin(), tail.end());
    ASSERT_FALSE(ffmpeg.running());
    const double snr = tone_snr_db(heard);
    std::printf("%s sent by ffmpeg, decoded here: %.1f dB over %zu samples\n", codec.name, snr, heard.size());
    EXPECT_GT(snr, codec.bound_db);
  }
}

}  // namespace
}  // namespace media_test
