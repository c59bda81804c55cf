// A fresh offer of our own, for the 200 to a re-INVITE that came without SDP.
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

// The video part after "m=video %d RTP/AVP " by currentVideoCodec: H.264, H.263, or both.
const char* video_offer_payloads() {
  switch (currentVideoCodec) {
    case VIDEO_CODEC_H264:
      return "125\r\na=rtpmap:125 H264/90000\r\na=fmtp:125 max-br=90000; max-mbps=19800\r\na=packetization-mode=1\r\n";
    case VIDEO_CODEC_H263:
      return "34\r\na=rtpmap:34 H263/90000\r\na=fmtp:34 QCIF=1; CIF=1; 4CIF=1; VGA=1\r\n";
    default:
      return "125 34\r\na=rtpmap:125 H264/90000\r\na=fmtp:125 max-br=90000; max-mbps=19800\r\na=rtpmap:34 "
             "H263/90000\r\na=fmtp:34 QCIF=1; CIF=1; 4CIF=1; VGA=1\r\n";
  }
}

}  // namespace

int sdp_add_new_offer(call* record, osip_message_t* message) {
  if (record == nullptr || message == nullptr) return -1;
  int version = record->sdp_version + 1;
  const char* to_user = uri_user(message->to != nullptr ? message->to->url : nullptr);
  int audio_port =
      identity_port_or(to_user, record->media_audio_port != 0 ? record->media_audio_port : default_audio_port());
  int video_port = record->media_video_port != 0 ? record->media_video_port : default_video_port();
  const osip_uri_t* from = message->from != nullptr ? message->from->url : nullptr;
  const std::string local = local_address_for(uri_user(from), uri_host(from));

  char text[kSdpTextSize];
  std::snprintf(text, sizeof text,
                "v=0\r\no=Tavrinolex %d %d IN IP4 %s\r\ns=conversation\r\nc=IN IP4 %s\r\nt=0 0\r\nm=audio %d RTP/AVP ",
                record->sdp_session_id, version, local.c_str(), local.c_str(), audio_port);
  InsertCodecSpecIntoBuffer(text, nullptr, 1);
  char video_line[64];
  std::snprintf(video_line, sizeof video_line, "m=video %d RTP/AVP ", video_port);
  append_cut(text, sizeof text, video_line);
  append_cut(text, sizeof text, video_offer_payloads());
  append_cut(text, sizeof text, kSendRecvLine);
  if (set_sdp_body(message, text) != 0) return -1;
  record->sdp_version = version;
  record->media_audio_port = audio_port;
  record->media_video_port = video_port;
  return 0;
}

}  // namespace engine
