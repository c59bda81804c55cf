// A media engine on real pipes and loopback sockets for the mixer tests: the sound pipes made as a sound start makes
// them, the test playing the microphone and listening to the speaker, and calls whose far ends are UDP sockets here.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/media/call_record.h"
#include "engine/media/mixer/conference.h"
#include "peers/udp_peer.h"

namespace media_test {

struct RtpPacket {
  bool marker = false;
  int payload_type = -1;
  std::uint16_t sequence = 0;
  std::uint32_t timestamp = 0;
  std::uint32_t ssrc = 0;
  std::vector<std::uint8_t> payload;
};

// Parses the fixed RTP header; payload_type -1 for what is not RTP version 2.
RtpPacket parse_rtp(const std::string& datagram);
std::string build_rtp(int payload_type, std::uint16_t sequence, std::uint32_t timestamp, std::uint32_t ssrc,
                      const std::vector<std::uint8_t>& payload, bool marker = false);
// The RTP packets (not RTCP) among `datagrams`.
std::vector<RtpPacket> rtp_packets(const std::vector<peers::Datagram>& datagrams);

// An even port on 127.0.0.1 free for RTP, with the one above it free for RTCP, a moment ago: whoever binds it retries
// with another when it is taken by then (MixerFixture::add does).
std::uint16_t free_rtp_port();

// True when nothing holds the UDP port on 127.0.0.1.
bool udp_port_free(std::uint16_t port);

// The far end of one call: a socket here that the call sends to, and the local port the engine binds for it.
struct FarEnd {
  FarEnd();
  // Runs `open` (which binds the local port, true when it did) until it succeeds; when it failed because another
  // program took the local port meanwhile, the local port moves to another free one first. The last open's result.
  bool open_local(const std::function<bool(std::uint16_t)>& open);

  peers::UdpPeer rtp;
  std::uint16_t local_port;
};

// A call record for a far end on 127.0.0.1 that negotiated `payload_type` with `rtpmap`.
std::unique_ptr<call> make_call(const FarEnd& far_end, int payload_type, const char* rtpmap = "");

class MixerFixture {
 public:
  MixerFixture();
  ~MixerFixture();

  // Writes samples to the microphone pipe (as the capture callback does).
  void play_microphone(const std::vector<std::int16_t>& samples);
  // Waits until the running mixer has read everything from the microphone pipe; false when it did not within the
  // (generous) bound.
  bool microphone_taken_in();
  // Everything the mixer wrote to the speaker pipe within `window`.
  std::vector<std::int16_t> hear_speaker(std::chrono::milliseconds window);
  // Adds the call with its far end's local port, moved to another free port when the mixer found it taken; the count
  // the engine answers.
  int add(call& call_record, FarEnd& far_end);

  media::CConference engine;
};

}  // namespace media_test
