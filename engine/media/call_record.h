// The call engine's fixed-size record of one call. A plain record with no dependencies, so that the call table and
// the media engine can both use it.
//
// The call table owns the records (their addresses are stable for the life of the process); the media engine holds a
// pointer to one while the call's media runs. The record is written on the main thread, except `audio_session`,
// `video_session` and `video_active`, which the mixer thread writes while it sets up the call's participant: those
// three are read and written through load_shared and store_shared only.
#pragma once

#include <atomic>
#include <type_traits>

// oRTP's session type, kept out of this header.
typedef struct _RtpSession RtpSession;

struct call {
  int cid;
  int did;
  int tid;
  int hold_state;  // -1 not on hold; 1 held by the peer; 3 our hold re-INVITE sent
  int sdp_session_id;
  int sdp_version;
  int local_audio_port;
  int local_video_port;
  char reason_phrase[50];
  int status_code;
  char textinfo[256];
  char local_ip[256];  // dotted IPv4 address for the call's RTP sessions
  char from_header[256];
  char call_id_number[256];
  char refer_notify_call_id[256];
  char remote_audio_ip[50];
  int remote_audio_port;
  int remote_video_port;  // 0 when none
  int audio_payload;
  char audio_rtpmap[50];
  int video_payload;
  char video_rtpmap[50];
  int media_running;  // 0 never started; 1 a participant of the media engine; -1 stopped
  int video_active;   // 1 while the call's participant runs a video session
  int video_wanted;
  int local_direction;  // 0 sendrecv, 1 sendonly, 2 recvonly, 3 inactive
  int remote_direction;
  char local_file[256];  // tone file sent in place of the microphone while sendonly
  RtpSession* audio_session;
  RtpSession* video_session;
  int in_use;
  int slot_state;  // 0 free; 1 active; 2 on hold; 3 incoming, ringing; 4 outgoing, not yet answered
  int media_audio_port;
  int media_video_port;
  int ext_mode;  // transfer mode 0 to 4; in modes 1 and 4 the call is neither heard nor sent the microphone
  int h264_payload;
  int h263_1998_payload;
  int video_param;
  int telephone_event;  // 1: our answer offers RFC 4733 events (payload 101); set by call_new
};

// A field the mixer thread and the main thread share: the main thread may read it while the mixer writes it (a reply
// that came too late), and sees the session of a set-up only once the set-up published it.
template <typename Field>
Field load_shared(const Field& field) {
  return std::atomic_ref<Field>(const_cast<Field&>(field)).load(std::memory_order_acquire);
}

template <typename Field>
void store_shared(Field& field, std::type_identity_t<Field> value) {
  std::atomic_ref<Field>(field).store(value, std::memory_order_release);
}

// The audio directions of `local_direction` and `remote_direction`.
inline constexpr int kDirectionSendRecv = 0;
inline constexpr int kDirectionSendOnly = 1;
inline constexpr int kDirectionRecvOnly = 2;
inline constexpr int kDirectionInactive = 3;
