// The mixer tests' engine, far ends and RTP packets.
#include "mixer_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "engine/media/pipes/media_pipes.h"
#include "peers/free_port.h"
#include "peers/loopback.h"
#include "peers/unique_fd.h"

namespace media_test {
namespace {

// Another program may take a port picked for a far end before the far end or the mixer binds it.
constexpr int kBindAttempts = 3;

// Length of the RTP header without contributing sources or an extension; parse_rtp() takes what
// follows these bytes as payload.
constexpr std::size_t kRtpHeaderBytes = 12;

// Reads a big-endian word at an offset that need not be aligned. The caller makes sure that four
// bytes are there.
std::uint32_t read32(const std::string& bytes, std::size_t at) {
  std::uint32_t value;
  std::memcpy(&value, bytes.data() + at, 4);
  return ntohl(value);
}

}  // namespace

bool udp_port_free(std::uint16_t port) { return peers::bind_loopback(SOCK_DGRAM, port).valid(); }

RtpPacket parse_rtp(const std::string& datagram) {
  RtpPacket packet;
  // The version is the top two bits of the first byte: 0x80 >> 6 is 2. The length check comes
  // first, as the reads below reach up to byte 11. A refused datagram returns the default packet.
  if (datagram.size() < kRtpHeaderBytes || (static_cast<std::uint8_t>(datagram[0]) >> 6) != 2) {
    return packet;
  }
  const auto second = static_cast<std::uint8_t>(datagram[1]);
  packet.marker = (second & 0x80) != 0;
  packet.payload_type = second & 0x7F;
  // The bytes 0x12 and 0x34 give 0x1234. Without the casts a byte from 0x80 up could be negative
  // as a char and spread its sign over the upper bits.
  packet.sequence = static_cast<std::uint16_t>((static_cast<std::uint8_t>(datagram[2]) << 8) |
                                               static_cast<std::uint8_t>(datagram[3]));
  packet.timestamp = read32(datagram, 4);
  packet.ssrc = read32(datagram, 8);
  packet.payload.assign(datagram.begin() + kRtpHeaderBytes, datagram.end());
  return packet;
}

std::string build_rtp(int payload_type, std::uint16_t sequence, std::uint32_t timestamp, std::uint32_t ssrc,
                      const std::vector<std::uint8_t>& payload, bool marker) {
  std::string datagram(kRtpHeaderBytes, '\0');
  // Version 2 with no padding, no extension and no contributing sources, so the payload starts
  // right after the 12 bytes.
  datagram[0] = static_cast<char>(0x80);
  datagram[1] = static_cast<char>((marker ? 0x80 : 0) | (payload_type & 0x7F));
  datagram[2] = static_cast<char>(sequence >> 8);
  datagram[3] = static_cast<char>(sequence & 0xFF);
  const std::uint32_t words[2] = {htonl(timestamp), htonl(ssrc)};
  std::memcpy(datagram.data() + 4, words, sizeof words);
  datagram.append(payload.begin(), payload.end());
  return datagram;
}

std::vector<RtpPacket> rtp_packets(const std::vector<peers::Datagram>& datagrams) {
  std::vector<RtpPacket> packets;
  for (const auto& datagram : datagrams) {
    // What parse_rtp() refused has type -1 and is left out below together with RTCP. RTCP type 200
    // is 0xC8, which reads as the marker bit and 72.
    RtpPacket packet = parse_rtp(datagram.bytes);
    // RTCP packet types 200 to 204 read as marker set and payload type 72 to 76.
    if (packet.payload_type >= 0 && !(packet.payload_type >= 72 && packet.payload_type <= 76)) {
      packets.push_back(std::move(packet));
    }
  }
  return packets;
}

std::uint16_t free_rtp_port() {
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Clearing the lowest bit makes the port even: 40001 becomes 40000. That may not be the port
    // just found free, so both ports of the pair are probed. The probes hold nothing afterwards,
    // so callers must be ready to lose the port.
    const std::uint16_t port = peers::free_udp_port() & 0xFFFE;
    if (port > 1024 && udp_port_free(port) && udp_port_free(static_cast<std::uint16_t>(port + 1))) {
      return port;
    }
  }
  throw std::runtime_error("no free RTP port pair");
}

namespace {

// A socket on an even port: the pair picked may be taken before it binds.
peers::UdpPeer rtp_peer() {
  for (int attempt = 1;; ++attempt) {
    try {
      return peers::UdpPeer(free_rtp_port());
    } catch (const std::system_error&) {
      // The third failure goes to the caller; the earlier ones pick a new pair.
      if (attempt == kBindAttempts) throw;
    }
  }
}

}  // namespace

// Members are initialised in the order of their declaration, so the far end's socket already holds
// its port when the local one is searched, and the two cannot be the same.
FarEnd::FarEnd() : rtp(rtp_peer()), local_port(free_rtp_port()) {}

bool FarEnd::open_local(const std::function<bool(std::uint16_t)>& open) {
  for (int attempt = 1;; ++attempt) {
    if (open(local_port)) return true;
    // A port that is still free was not the reason for the failure, so another port would not
    // help. At most three opens are made, and `local_port` keeps the port of the last one.
    if (udp_port_free(local_port) || attempt == kBindAttempts) return false;
    local_port = free_rtp_port();
  }
}

std::unique_ptr<call> make_call(const FarEnd& far_end, int payload_type, const char* rtpmap) {
  auto record = std::make_unique<call>();
  std::strcpy(record->local_ip, "127.0.0.1");
  std::strcpy(record->remote_audio_ip, "127.0.0.1");
  record->remote_audio_port = far_end.rtp.port();
  record->audio_payload = payload_type;
  // Cuts an rtpmap that is too long for the field and still ends it with a zero byte.
  std::snprintf(record->audio_rtpmap, sizeof record->audio_rtpmap, "%s", rtpmap);
  record->video_payload = 34;
  std::strcpy(record->local_file, "ringback.wav");
  return record;
}

MixerFixture::MixerFixture() {
  if (!media::make_sound_pipes()) {
    throw std::runtime_error("sound pipes not made");
  }
}

// The pipes are closed last: the mixer thread uses their descriptors, and a closed number could be
// given to another file while it still runs.
MixerFixture::~MixerFixture() {
  engine.RemoveAllParticipants();
  engine.StopMixerThread();
  media::close_sound_pipes();
}

void MixerFixture::play_microphone(const std::vector<std::int16_t>& samples) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(samples.data());
  // Counts bytes, two for each sample. A write may take only part of them, so the pointer moves on
  // by what was written. A full pipe is tried again after 2 ms; more audio than the pipe holds
  // therefore needs the mixer reading at the other end.
  std::size_t left = samples.size() * 2;
  while (left > 0) {
    const ssize_t written = ::write(soundFromMic[media::kPipeWrite], bytes, left);
    if (written > 0) {
      bytes += written;
      left -= static_cast<std::size_t>(written);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
}

bool MixerFixture::microphone_taken_in() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int waiting = 0;
  // FIONREAD gives the bytes still unread in the pipe. Zero means that the mixer has taken them
  // out, not that it has already mixed or sent them.
  while (::ioctl(soundFromMic[media::kPipeRead], FIONREAD, &waiting) == 0 && waiting > 0) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return waiting == 0;
}

std::vector<std::int16_t> MixerFixture::hear_speaker(std::chrono::milliseconds window) {
  std::vector<std::int16_t> heard;
  const auto end = std::chrono::steady_clock::now() + window;
  std::int16_t buffer[2048];
  while (std::chrono::steady_clock::now() < end) {
    // Audio that was already waiting in the pipe when the call began is returned too. A read gives
    // bytes, so 320 of them add 160 samples.
    const ssize_t got = ::read(pipedesc[media::kPipeRead], buffer, sizeof buffer);
    if (got > 0) {
      heard.insert(heard.end(), buffer, buffer + got / 2);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  return heard;
}

int MixerFixture::add(call& call_record, FarEnd& far_end) {
  int count = 0;
  far_end.open_local([&](std::uint16_t port) {
    count = engine.AddParticipant(&call_record, port, 0);
    // Success is read from the session in the call record, not from the count. Each attempt
    // overwrites `count`, so the caller gets the answer of the last one.
    return load_shared(call_record.audio_session) != nullptr;
  });
  return count;
}

}  // namespace media_test
