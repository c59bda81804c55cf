// The mixer's RTP/RTCP sessions over oRTP: one per participant and medium, each on a private profile (payload 101
// left unmapped, so telephone events reach us instead of oRTP's own handling), without scheduling, blocking or
// jitter buffer, with RTCP sent by oRTP as packets go out and come in.
//
// Mixer thread only, no lock. OpenRtpSession hands out a session the caller owns (RtpSessionPtr closes it); the
// session's user data stays the caller's.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "engine/media/call_record.h"

struct msgb;

namespace media {

struct RtpSessionSpec {
  std::string_view remote_ip;
  int remote_port = 0;
  int local_port = 0;
  std::string_view local_ip;  // bound when all addresses cannot be; empty for none
  double rtcp_bandwidth = 0;
  int payload_type = 0;
  void* user_data = nullptr;
  // Told when the session sees a new source (SSRC); may be null.
  void (*on_new_source)(RtpSession* session) = nullptr;
};

// oRTP's set-up, once per process; its log lines go to our trace (the standard error stream).
void InitializeRtpLibrary();

// Sends an RTCP BYE and frees the session with its profile. Null does nothing.
void CloseRtpSession(RtpSession* session);

struct RtpSessionClose {
  void operator()(RtpSession* session) const { CloseRtpSession(session); }
};
using RtpSessionPtr = std::unique_ptr<RtpSession, RtpSessionClose>;

// Binds the local port (RTCP on the next one) on all addresses, or on `local_ip` when that fails, and sends to the
// remote port and the one above it. Null when neither bind succeeds.
RtpSessionPtr OpenRtpSession(const RtpSessionSpec& spec);

// One RTP packet with the session's SSRC and next sequence number; failures are not reported (the packet is lost).
void SendRtpPacket(RtpSession* session, std::uint32_t timestamp, int payload_type, bool marker,
                   std::span<const std::uint8_t> payload);

// What the reading of one session keeps from round to round.
struct RtpReceiveState {
  std::uint32_t clock = 0;                // advances with each read, as oRTP reads nothing twice for one timestamp
  std::uint64_t late_at_last_packet = 0;  // oRTP's count of packets refused as too old, when one was last taken
};

// Hands every packet waiting on the session to `on_packet` (which must not keep it) and frees it, up to the bound
// below; true when the bound stopped it, so more may wait.
template <typename OnPacket>
bool ReceiveRtpPackets(RtpSession* session, RtpReceiveState& state, OnPacket on_packet);

// The next waiting packet or null; the caller frees it with FreeRtpPacket.
msgb* ReceiveRtpPacket(RtpSession* session, std::uint32_t timestamp);
void FreeRtpPacket(msgb* packet);

// After each read of ReceiveRtpPackets: packets refused as too old, with none taken between, mean a source that started
// its sequence numbers again under the same SSRC (a new stream after a hold, say); oRTP would refuse all it sends from
// then on, so the session takes the next packet as the new start.
void FollowSequenceRestart(RtpSession* session, RtpReceiveState& state, bool took_packet);

// A bound on the packets read from one session in one round, so a flood cannot hold the mixer.
inline constexpr int kMaxPacketsPerRound = 64;

template <typename OnPacket>
bool ReceiveRtpPackets(RtpSession* session, RtpReceiveState& state, OnPacket on_packet) {
  for (int read = 0; read < kMaxPacketsPerRound; ++read) {
    msgb* packet = ReceiveRtpPacket(session, ++state.clock);
    FollowSequenceRestart(session, state, packet != nullptr);
    if (packet == nullptr) {
      return false;
    }
    on_packet(session, packet);
    FreeRtpPacket(packet);
  }
  return true;
}

}  // namespace media
