// Our own offers: the writer of their session and video lines, and the fresh offer in the 200 to a re-INVITE that
// came without SDP.
#include <cstdio>
#include <string>

#include "engine/calls/codec_order.h"
#include "engine/calls/phone_globals.h"
#include "engine/calls/sdp.h"
#include "fields/bounded_text.h"
#include "sdp/sdp_answer_text.h"
#include "sdp/sdp_lines.h"

namespace engine {
namespace {

// Writes our offers as text into a buffer of kSdpTextSize bytes and puts a fresh one on a 200. The
// order of calls matters: sdp_write_offer_head starts the buffer anew and stops inside the audio
// line, the audio codecs must complete that line, and sdp_append_video_offer then adds the video
// part. sdp_add_new_offer runs this sequence and updates the record once the body is set.
constexpr const char* kH264MapLine = "a=rtpmap:%d H264/90000\r\n";
constexpr const char* kH264BitrateLine = "a=fmtp:%d max-br=90000; max-mbps=19800\r\n";
constexpr const char* kPacketizationLine = "a=packetization-mode=1\r\n";
constexpr const char* kH263Lines = "a=rtpmap:34 H263/90000\r\n";
// The payload list of a fresh offer's video part when no codec is chosen.
constexpr const char* kNewOfferVideoOrder = "125 34\r\n";
// Must equal the H.264 number in kNewOfferVideoOrder, since the video line lists it and the
// attribute lines describe it.
constexpr int kNewOfferH264Payload = 125;

// The rtpmap and bit-rate lines of the H.264 payload; the packetization mode goes only with H.264 alone.
void append_h264_lines(char* text, int payload) {
  char line[96];
  std::snprintf(line, sizeof line, kH264MapLine, payload);
  append_cut(text, kSdpTextSize, line);
  std::snprintf(line, sizeof line, kH264BitrateLine, payload);
  append_cut(text, kSdpTextSize, line);
}

void append_h263_lines(char* text) {
  append_cut(text, kSdpTextSize, kH263Lines);
  append_cut(text, kSdpTextSize, kH263FormatLine);
}

}  // namespace

void sdp_write_offer_head(char* text, int session_id, int version, const char* origin, const char* connection,
                          int audio_port) {
  std::snprintf(text, kSdpTextSize,
                "v=0\r\no=Tavrinolex %d %d IN IP4 %s\r\ns=conversation\r\nc=IN IP4 %s\r\nt=0 0\r\nm=audio %d RTP/AVP ",
                session_id, version, origin, connection, audio_port);
}

void sdp_append_video_offer(char* text, int video_port, int h264_payload, const char* video_order) {
  char line[64];
  std::snprintf(line, sizeof line, "m=video %d RTP/AVP ", video_port);
  append_cut(text, kSdpTextSize, line);
  // sdp_complete_200ok sets this global from the video it answered; a chosen codec narrows the
  // offer to its one payload.
  switch (currentVideoCodec) {
    case VIDEO_CODEC_H264:
      std::snprintf(line, sizeof line, "%d\r\n", h264_payload);
      append_cut(text, kSdpTextSize, line);
      append_h264_lines(text, h264_payload);
      append_cut(text, kSdpTextSize, kPacketizationLine);
      break;
    case VIDEO_CODEC_H263:
      append_cut(text, kSdpTextSize, "34\r\n");
      append_h263_lines(text);
      break;
    default:
      // The order text must bring its own CR LF and name h264_payload and 34, which the lines
      // below describe; null still ends the line.
      append_cut(text, kSdpTextSize, video_order != nullptr ? video_order : "\r\n");
      append_h264_lines(text, h264_payload);
      append_h263_lines(text);
      break;
  }
  append_cut(text, kSdpTextSize, kSendRecvLine);
}

int sdp_add_new_offer(call* record, osip_message_t* message) {
  if (record == nullptr || message == nullptr) return -1;
  // Stored only after the body is set: from 1001 this sends 1002, and a failed try leaves 1001, so
  // the next sends 1002 again.
  int version = record->sdp_version + 1;
  const char* to_user = uri_user(message->to != nullptr ? message->to->url : nullptr);
  // The identity's own port wins, then the port the call already uses, and only then a new one.
  int audio_port =
      identity_port_or(to_user, record->media_audio_port != 0 ? record->media_audio_port : default_audio_port());
  int video_port = record->media_video_port != 0 ? record->media_video_port : default_video_port();
  const osip_uri_t* from = message->from != nullptr ? message->from->url : nullptr;
  // In the 200 the From header still names the sender of the re-INVITE, so the route is looked up
  // towards the peer's host.
  const std::string local = local_address_for(uri_user(from), uri_host(from));

  char text[kSdpTextSize];
  sdp_write_offer_head(text, record->sdp_session_id, version, local.c_str(), local.c_str(), audio_port);
  InsertCodecSpecIntoBuffer(text, nullptr, 1);
  sdp_append_video_offer(text, video_port, kNewOfferH264Payload, kNewOfferVideoOrder);
  if (set_sdp_body(message, text) != 0) return -1;
  record->sdp_version = version;
  record->media_audio_port = audio_port;
  record->media_video_port = video_port;
  return 0;
}

}  // namespace engine
