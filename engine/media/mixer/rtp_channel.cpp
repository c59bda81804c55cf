// RTP sessions over oRTP for the mixer thread.
#include "engine/media/mixer/rtp_channel.h"

#include <ortp/ortp.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

namespace media {
namespace {

// Opens, reads, writes and closes the mixer's oRTP sessions. OpenRtpSession sets up the library on
// first use, gives the session a cloned profile, configures it and binds it; CloseRtpSession takes
// session and profile down together. Packets built by SendRtpPacket pass to oRTP, while received
// ones belong to the reader until FreeRtpPacket. The receive loop calls FollowSequenceRestart
// after each read, and the two share the counters in RtpReceiveState.
constexpr int kTelephoneEventPayload = 101;
constexpr int kTimeToLive = 16;

// oRTP warns once per packet about some streams (a peer's telephone events): a line like the one before is counted,
// and the count is traced with the next different line.
void trace_rtp_library(const char* /*domain*/, BctbxLogLevel level, const char* format, va_list arguments) {
  // oRTP's levels rise with severity, so debug and message lines stop here before any formatting.
  if (level < ORTP_WARNING) {
    return;
  }
  static std::mutex mutex;
  static std::string last_line;
  static int repeated = 0;
  char line[512];
  std::vsnprintf(line, sizeof line, format, arguments);
  // Formatting needs no lock because the buffer is local; the lock guards the remembered line and
  // its count. Four equal lines print once and leave a count of 3, which is printed ahead of the
  // next different line.
  const std::lock_guard lock(mutex);
  if (last_line == line) {
    ++repeated;
    return;
  }
  if (repeated > 0) {
    std::fprintf(stderr, "rtp: (the line before %d more times)\n", repeated);
  }
  std::fprintf(stderr, "rtp: %s\n", line);
  last_line = line;
  repeated = 0;
}

void on_ssrc_changed(RtpSession* session, void* user_data, void* /*unused*/, void* /*unused*/) {
  // Undoes the cast made in OpenRtpSession, where the callback travels as the signal's user data.
  const auto on_new_source = reinterpret_cast<void (*)(RtpSession*)>(user_data);
  on_new_source(session);
}

// av_profile stays untouched: each session gets a copy without telephone events, holding the call's payload type.
RtpProfile* private_profile(int payload_type) {
  RtpProfile* profile = rtp_profile_clone(&av_profile);
  rtp_profile_set_payload(profile, kTelephoneEventPayload, nullptr);
  if (payload_type >= 0 && payload_type < RTP_PROFILE_MAX_PAYLOADS &&
      rtp_profile_get_payload(profile, payload_type) == nullptr) {
    // Only an unmapped number gets the G.726 entry; a type the cloned profile already knows keeps
    // its own clock rate and description.
    rtp_profile_set_payload(profile, payload_type, &payload_type_g726_32);
  }
  return profile;
}

bool bind_session(RtpSession* session, const std::string& address, int port) {
  return rtp_session_set_local_addr(session, address.c_str(), port, port + 1) == 0;
}

}  // namespace

void InitializeRtpLibrary() {
  static std::once_flag once;
  std::call_once(once, [] {
    ortp_init();
    ortp_set_log_handler(trace_rtp_library);
  });
}

RtpSessionPtr OpenRtpSession(const RtpSessionSpec& spec) {
  InitializeRtpLibrary();
  RtpSessionPtr owned(rtp_session_new(RTP_SESSION_SENDRECV));
  RtpSession* session = owned.get();
  rtp_session_set_profile(session, private_profile(spec.payload_type));
  rtp_session_set_scheduling_mode(session, 0);
  rtp_session_set_blocking_mode(session, 0);
  rtp_session_enable_jitter_buffer(session, FALSE);
  // The threshold is how long a run from a new SSRC oRTP wants before it follows that source; zero
  // keeps the run as short as it allows.
  rtp_session_set_ssrc_changed_threshold(session, 0);
  rtp_session_set_payload_type(session, spec.payload_type);
  rtp_session_set_target_upload_bandwidth(session, static_cast<int>(spec.rtcp_bandwidth));
  rtp_session_set_data(session, spec.user_data);
  if (spec.on_new_source != nullptr) {
    rtp_session_signal_connect(session, "ssrc_changed", on_ssrc_changed, reinterpret_cast<void*>(spec.on_new_source));
  }

  const std::string local_ip(spec.local_ip);
  bool bound = bind_session(session, "0.0.0.0", spec.local_port);
  if (!bound && !local_ip.empty()) {
    std::printf("tring again...\n");
    bound = bind_session(session, local_ip, spec.local_port);
  }
  const std::string remote_ip(spec.remote_ip);
  if (!bound ||
      rtp_session_set_remote_addr_and_port(session, remote_ip.c_str(), spec.remote_port, spec.remote_port + 1) != 0) {
    // Leaving here destroys `owned`, so the half-opened session and its profile go through
    // CloseRtpSession.
    return nullptr;
  }
  rtp_session_set_multicast_ttl(session, kTimeToLive);
  rtp_session_set_source_description(session, "tavrinolex", "aa", nullptr, "aa", nullptr, "aa", nullptr);
  return owned;
}

void CloseRtpSession(RtpSession* session) {
  if (session == nullptr) {
    return;
  }
  // Fetched first, since the session cannot be asked once destroyed. The profile is this session's
  // own clone, so freeing it leaves other sessions alone.
  RtpProfile* profile = rtp_session_get_profile(session);
  rtp_session_bye(session, "");
  rtp_session_destroy(session);
  rtp_profile_destroy(profile);
}

void SendRtpPacket(RtpSession* session, std::uint32_t timestamp, int payload_type, bool marker,
                   std::span<const std::uint8_t> payload) {
  mblk_t* packet = rtp_session_create_packet(session, RTP_FIXED_HEADER_SIZE, payload.data(), payload.size());
  // Set per packet after creation, which fills in the session's default type; this lets telephone
  // events share the audio session.
  rtp_set_payload_type(packet, payload_type);
  rtp_set_markbit(packet, marker ? 1 : 0);
  // oRTP takes over the packet here, so it must not be freed or touched afterwards.
  rtp_session_sendm_with_ts(session, packet, timestamp);
}

msgb* ReceiveRtpPacket(RtpSession* session, std::uint32_t timestamp) {
  return rtp_session_recvm_with_ts(session, timestamp);
}

void FreeRtpPacket(msgb* packet) { freemsg(packet); }

void FollowSequenceRestart(RtpSession* session, RtpReceiveState& state, bool took_packet) {
  // One late packet is reordering; two in a row with nothing taken is the smallest run that says restart.
  constexpr std::uint64_t kLateRunOfARestart = 2;
  const std::uint64_t late = rtp_session_get_stats(session)->outoftime;
  if (took_packet) {
    // Taking a packet moves the baseline. With a baseline of 5, a count of 6 and nothing taken
    // changes nothing; a count of 7 resyncs and makes 7 the new baseline, so the same late packets
    // cannot trigger it again.
    state.late_at_last_packet = late;
  } else if (late >= state.late_at_last_packet + kLateRunOfARestart) {
    rtp_session_resync(session);
    state.late_at_last_packet = late;
  }
}

}  // namespace media
