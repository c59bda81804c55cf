// An H.263 stream made by ffmpeg, its groups of blocks often longer than the 750-byte window, through the mode A
// packetizer and on to ffmpeg's RTP demuxer.
// Scenarios (RFC 2190 5.1: a mode A packet starts at a picture or GOB start; RFC 2190 3: the marker ends a picture;
// RFC 4566 SDP for ffmpeg's side):
// - every packet's data starts at a picture or group-of-blocks start code behind a mode A header;
// - ffmpeg, reading the packets as RTP from an SDP file, decodes every frame identical to the stream read as a file.
// ffmpeg binds the port the SDP names: when another process holds it, ffmpeg gives up and the run is tried again on
// another port.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "capturing_sender.h"
#include "engine/media/video/video.h"
#include "ffmpeg_clips.h"
#include "peers/port_holder.h"
#include "peers/process.h"
#include "peers/temp_dir.h"
#include "peers/udp_peer.h"

namespace {

using namespace media;
using nalparser_test::read_file;
using nalparser_test::read_text;
using nalparser_test::run_to_end;

constexpr int kFrames = 30;
constexpr int kPayloadType = 34;
constexpr std::uint32_t kTicksPerFrame = 6000;  // 90 kHz at 15 frames a second
constexpr int kAttempts = 5;
constexpr auto kFfmpegBound = std::chrono::seconds(60);

// A quiet ffmpeg run with these options, split at spaces (the paths here hold none).
std::vector<std::string> ffmpeg_argv(const std::string& options) {
  std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error"};
  std::istringstream words(options);
  for (std::string word; words >> word;) argv.push_back(word);
  return argv;
}

bool picture_start(const std::uint8_t* at) { return at[0] == 0 && at[1] == 0 && (at[2] & 0xFC) == 0x80; }

// CIF at high quality with a group start only every 1000 bytes or so: many groups are longer than the window.
std::filesystem::path make_h263_clip(const std::filesystem::path& dir) {
  const auto clip = dir / "clip.h263";
  EXPECT_TRUE(run_to_end(ffmpeg_argv("-f lavfi -i testsrc=size=352x288:rate=15 -frames:v " + std::to_string(kFrames) +
                                     " -c:v h263 -ps 1000 -q:v 2 -g 15 -f h263 -y " + clip.string()),
                         dir / "make_clip.log"))
      << read_text(dir / "make_clip.log");
  return clip;
}

// The stream's pictures, each from its picture start code (byte-aligned in ffmpeg's output) to the next.
std::vector<std::vector<std::uint8_t>> pictures_of(const std::vector<std::uint8_t>& stream) {
  std::vector<std::size_t> starts;
  for (std::size_t at = 0; at + 3 <= stream.size(); ++at)
    if (picture_start(&stream[at])) starts.push_back(at);
  starts.push_back(stream.size());
  std::vector<std::vector<std::uint8_t>> pictures;
  for (std::size_t i = 0; i + 1 < starts.size(); ++i)
    pictures.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(starts[i]),
                          stream.begin() + static_cast<std::ptrdiff_t>(starts[i + 1]));
  return pictures;
}

// The longest run of bytes between two start codes.
std::size_t longest_group(const std::vector<std::uint8_t>& stream) {
  std::size_t longest = 0;
  std::size_t last = 0;
  for (std::size_t at = 1; at + 3 <= stream.size(); ++at) {
    if (stream[at] == 0 && stream[at + 1] == 0 && (stream[at + 2] & 0x80) != 0) {
      longest = std::max(longest, at - last);
      last = at;
    }
  }
  return std::max(longest, stream.size() - last);
}

struct RtpPacket {
  std::vector<std::uint8_t> payload;
  std::uint32_t timestamp;
  bool marker;
};

// Every picture through the packetizer, as the mixer sends it: PTYPE bit 9 tells an intra picture.
std::vector<RtpPacket> packetize(const std::vector<std::vector<std::uint8_t>>& pictures) {
  video_test::CapturingSender sender;
  auto slot = std::make_unique<VideoSlot>();
  slot->session = &sender;
  slot->video_payload = kPayloadType;
  for (std::size_t index = 0; index < pictures.size(); ++index) {
    std::vector<std::uint8_t> picture = pictures[index];
    const bool inter = (picture[4] & 0x02) != 0;
    VideoFrameInfo info{kVideoFrameMagic,
                        static_cast<std::uint32_t>(index),
                        0,
                        inter ? kH263InterFrame : kH263IntraFrame,
                        352,
                        288,
                        kVideoCodecH263,
                        static_cast<std::uint32_t>(picture.size()),
                        picture.data()};
    slot->video_timestamp = static_cast<std::uint32_t>(index) * kTicksPerFrame;
    EncodeH263_4(slot.get(), &info);
  }
  std::vector<RtpPacket> packets;
  for (const auto& sent : sender.packets) packets.push_back({sent.payload, sent.timestamp, sent.marker});
  return packets;
}

std::string rtp_datagram(const RtpPacket& packet, std::uint16_t sequence) {
  std::string bytes = {char(0x80),
                       char((packet.marker ? 0x80 : 0) | kPayloadType),
                       char(sequence >> 8),
                       char(sequence),
                       char(packet.timestamp >> 24),
                       char(packet.timestamp >> 16),
                       char(packet.timestamp >> 8),
                       char(packet.timestamp),
                       0x12,
                       0x34,
                       0x56,
                       0x78};
  bytes.append(packet.payload.begin(), packet.payload.end());
  return bytes;
}

// The md5 column of ffmpeg's framemd5 lines: one per decoded frame.
std::vector<std::string> frame_hashes(const std::filesystem::path& md5) {
  std::vector<std::string> hashes;
  std::istringstream lines(read_text(md5));
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    hashes.push_back(line.substr(line.find_last_of(", ") + 1));
  }
  return hashes;
}

std::vector<std::string> decoded_from_file(const std::filesystem::path& dir, const std::filesystem::path& clip) {
  const auto md5 = dir / "file.framemd5";
  EXPECT_TRUE(
      run_to_end(ffmpeg_argv("-f h263 -i " + clip.string() + " -f framemd5 -y " + md5.string()), dir / "file.log"));
  return frame_hashes(md5);
}

enum class Attempt { kDecoded, kPortTaken };

// ffmpeg reads the packets from an SDP naming `port`; the frames it decodes go to `hashes`.
Attempt decode_over_rtp(const std::filesystem::path& dir, const std::vector<RtpPacket>& packets, int pictures,
                        std::uint16_t port, std::vector<std::string>& hashes) {
  const auto sdp = dir / "call.sdp";
  std::ofstream(sdp) << "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=video\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\nm=video " << port
                     << " RTP/AVP " << kPayloadType << "\r\na=rtpmap:" << kPayloadType << " H263/90000\r\n";
  const auto md5 = dir / "rtp.framemd5";
  peers::Process ffmpeg(ffmpeg_argv("-protocol_whitelist file,udp,rtp -i " + sdp.string() + " -frames:v " +
                                    std::to_string(pictures) + " -f framemd5 -y " + md5.string()),
                        dir / "rtp.log");
  const auto bound_by = std::chrono::steady_clock::now() + kFfmpegBound;
  while (!peers::holds_port(ffmpeg.pid(), SOCK_DGRAM, port)) {
    if (!ffmpeg.running()) return Attempt::kPortTaken;
    if (std::chrono::steady_clock::now() > bound_by) {
      ADD_FAILURE() << "ffmpeg never bound its port: " << read_text(dir / "rtp.log");
      return Attempt::kDecoded;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  peers::UdpPeer sender;
  std::uint16_t sequence = 1000;
  auto send = [&](const RtpPacket& packet) {
    // Each datagram once ffmpeg has read the one before: however busy it is, its socket buffer never overflows.
    while (peers::udp_receive_queue(port) > 0 && ffmpeg.running() && std::chrono::steady_clock::now() < bound_by)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(sender.send_to(port, rtp_datagram(packet, sequence++)));
  };
  for (const RtpPacket& packet : packets) send(packet);
  // ffmpeg's parser ends a picture where the next one starts: the first picture again closes the last.
  for (RtpPacket packet : packets) {
    packet.timestamp = packets.back().timestamp + kTicksPerFrame;
    send(packet);
    if (packet.marker) break;
  }
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(bound_by - std::chrono::steady_clock::now());
  EXPECT_TRUE(ffmpeg.ends_within(std::max(left, std::chrono::milliseconds(0))))
      << "ffmpeg did not decode every frame: " << read_text(dir / "rtp.log");
  hashes = frame_hashes(md5);
  return Attempt::kDecoded;
}

TEST(H263RtpFfmpeg, PacketsStartAtGroupsAndFfmpegDecodesThemFrameIdentical) {
  peers::TempDir dir("h263-rtp");
  const auto clip = make_h263_clip(dir.path());
  const std::vector<std::uint8_t> stream = read_file(clip);
  const auto pictures = pictures_of(stream);
  ASSERT_EQ(pictures.size(), std::size_t{kFrames});
  ASSERT_GT(longest_group(stream), std::size_t{kH263WindowBytes}) << "the clip must hold groups longer than a window";

  const std::vector<RtpPacket> packets = packetize(pictures);
  ASSERT_GT(packets.size(), pictures.size());
  int inside_groups = 0;
  for (const RtpPacket& packet : packets) {
    ASSERT_GT(packet.payload.size(), std::size_t{kRfc2190HeaderBytes + 3});
    EXPECT_EQ(packet.payload[0] & 0x80, 0) << "mode A";
    const std::uint8_t* data = packet.payload.data() + kRfc2190HeaderBytes;
    inside_groups += data[0] == 0 && data[1] == 0 && (data[2] & 0x80) != 0 ? 0 : 1;
  }
  EXPECT_EQ(inside_groups, 0) << "of " << packets.size() << " packets";

  const std::vector<std::string> expected = decoded_from_file(dir.path(), clip);
  ASSERT_EQ(expected.size(), std::size_t{kFrames});
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> ports(10000, 30000);
  std::vector<std::string> decoded;
  Attempt outcome = Attempt::kPortTaken;
  for (int attempt = 0; attempt < kAttempts && outcome == Attempt::kPortTaken; ++attempt)
    outcome = decode_over_rtp(dir.path(), packets, kFrames, static_cast<std::uint16_t>(ports(random) * 2), decoded);
  ASSERT_EQ(outcome, Attempt::kDecoded) << "ffmpeg found no free port in " << kAttempts << " tries";
  EXPECT_EQ(decoded, expected);
}

}  // namespace
