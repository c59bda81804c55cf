// H.264 over RTP on loopback between our payload code and FFmpeg (RFC 6184, packetization mode 1).
// Scenarios: a clip packetized by H264Frame (single NAL units and FU-A fragments) and sent to ffmpeg reading an SDP
// file decodes to all its frames; the same clip sent by ffmpeg's RTP muxer and rebuilt by the depayloader into an
// Annex B stream decodes to all its frames.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

#include "engine/media/video/h264/nalparser.h"
#include "ffmpeg_clips.h"
#include "peers/find_program.h"
#include "peers/loopback.h"
#include "peers/process.h"
#include "peers/rtp_ports.h"
#include "peers/temp_dir.h"
#include "peers/text_file.h"

namespace {

using namespace nalparser;

using namespace nalparser_test;
using namespace std::chrono_literals;
using Unit = std::vector<uint8_t>;

constexpr int kPayloadType = 96;
constexpr uint32_t kTicksPerFrame = 90000 / 10;

bool is_slice(const Unit& unit) { return (unit[0] & 0x1f) == 1 || (unit[0] & 0x1f) == 5; }

// Access units: a new one starts at a non-slice unit or a first slice (first_mb_in_slice 0) after a slice.
std::vector<std::vector<Unit>> access_units(const std::vector<Unit>& units) {
  std::vector<std::vector<Unit>> frames;
  auto h = h264_new();
  bool after_slice = true;
  for (const Unit& unit : units) {
    read_nal_unit(h.get(), unit.data(), static_cast<int>(unit.size()));
    bool starts = after_slice && (!is_slice(unit) || h->sh.first_mb_in_slice == 0);
    if (starts || frames.empty()) frames.emplace_back();
    frames.back().push_back(unit);
    after_slice = is_slice(unit);
  }
  return frames;
}

using peers::bind_rtp_ports;
using peers::RtpPorts;

class RtpExchange : public testing::Test {
 protected:
  void SetUp() override {
    if (!peers::find_program("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    clip_ = make_clip(dir_.path(), clip_settings()[0]);
    units_ = nal_units(read_file(clip_));
  }

  peers::TempDir dir_{"tvx-nalrtp-"};
  std::filesystem::path clip_;
  std::vector<Unit> units_;
};

TEST_F(RtpExchange, OurPacketsDecodeInFfmpeg) {
  RtpPorts ports = bind_rtp_ports();
  uint16_t port = ports.port;
  ports = {};  // ffmpeg takes the pair over
  std::filesystem::path sdp = dir_.path() / "stream.sdp";
  peers::write_text_file(sdp, "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=tvx\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\nm=video " +
                                  std::to_string(port) +
                                  " RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=fmtp:96 packetization-mode=1\r\n");
  std::filesystem::path md5 = dir_.path() / "received.md5";
  peers::Process ffmpeg(
      {"ffmpeg", "-nostdin", "-hide_banner", "-protocol_whitelist", "file,udp,rtp", "-analyzeduration", "500000", "-i",
       sdp.string(), "-frames:v", std::to_string(kClipFrames), "-f", "framemd5", "-y", md5.string()},
      dir_.path() / "receive.log");
  // ffmpeg listens once the port can no longer be bound.
  auto deadline = std::chrono::steady_clock::now() + 20s;
  while (peers::bind_loopback(SOCK_DGRAM, port).valid() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(50ms);

  // Sent from a port pair of our own: ffmpeg's receiver reports go to the odd one, and an unreachable port there
  // would make it stop reading.
  RtpPorts sender = bind_rtp_ports();
  sockaddr_in to = peers::loopback_address(port);
  H264Frame frame;
  uint16_t sequence = 1;
  int fragments = 0;
  auto frames = access_units(units_);
  ASSERT_EQ(frames.size(), static_cast<size_t>(kClipFrames));
  // ffmpeg holds the last frames back until more data comes: the clip goes round until it has taken its 20 frames.
  constexpr size_t kRounds = 3;
  for (size_t index = 0; index < kRounds * frames.size() && ffmpeg.running(); ++index) {
    std::vector<H264NalUnit> nals;
    for (const Unit& unit : frames[index % frames.size()]) nals.push_back({unit.data(), unit.size()});
    frame.SetFromFrame(nals.data(), static_cast<int>(nals.size()));
    frame.SetTimestamp(static_cast<uint32_t>(index) * kTicksPerFrame);
    for (;;) {
      uint8_t packet[12 + H264Frame::kMaxPayloadSize] = {0x80, kPayloadType, 0, 0, 0, 0, 0, 0, 0x12, 0x34, 0x56, 0x78};
      packet[2] = static_cast<uint8_t>(sequence >> 8);
      packet[3] = static_cast<uint8_t>(sequence);
      RTPFrame rtp{packet, 12};
      unsigned flags = 0;
      if (frame.GetRTPFrame(rtp, flags) == 0) break;
      if ((packet[12] & 0x1f) == 28) ++fragments;
      ::sendto(sender.rtp.get(), packet, static_cast<size_t>(rtp.length), 0, reinterpret_cast<sockaddr*>(&to),
               sizeof to);
      ++sequence;
    }
    std::this_thread::sleep_for(100ms);  // in real time, as a camera would
  }
  deadline = std::chrono::steady_clock::now() + 10s;
  while (ffmpeg.running() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
  ffmpeg.stop();
  EXPECT_GT(fragments, 0) << "the clip should need FU-A fragments";
  EXPECT_EQ(framemd5_frames(md5), kClipFrames) << read_text(dir_.path() / "receive.log");
}

TEST_F(RtpExchange, FfmpegPacketsDepayloadIntoADecodableStream) {
  RtpPorts ports = bind_rtp_ports();
  peers::Process ffmpeg(
      {"ffmpeg", "-nostdin", "-hide_banner", "-re", "-i", clip_.string(), "-c", "copy", "-f", "rtp", "-payload_type",
       std::to_string(kPayloadType), "rtp://127.0.0.1:" + std::to_string(ports.port)},
      dir_.path() / "send.log");
  auto h = h264_new();
  int packets = 0;
  auto deadline = std::chrono::steady_clock::now() + 30s;
  auto last_packet = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd fd{ports.rtp.get(), POLLIN, 0};
    if (::poll(&fd, 1, 100) == 1) {
      uint8_t packet[2048];
      ssize_t size = ::recv(ports.rtp.get(), packet, sizeof packet, 0);
      if (size < 12 || (packet[1] & 0x7f) != kPayloadType) continue;
      RTPFrame rtp{packet, static_cast<int>(size)};
      int header = rtp.GetHeaderSize();
      read_nal_unit(h.get(), packet + header, static_cast<int>(size) - header);
      ++packets;
      last_packet = std::chrono::steady_clock::now();
    } else if (!ffmpeg.running() && std::chrono::steady_clock::now() - last_packet > 500ms) {
      break;
    }
  }
  ffmpeg.stop();
  ASSERT_GT(packets, kClipFrames);
  EXPECT_EQ(h->complete, 1);
  std::filesystem::path stream = dir_.path() / "rebuilt.h264";
  std::ofstream(stream, std::ios::binary).write(reinterpret_cast<const char*>(h->stream_buf.data()), h->stream_len);
  EXPECT_EQ(decoded_frames(dir_.path(), stream), kClipFrames);
}

}  // namespace
