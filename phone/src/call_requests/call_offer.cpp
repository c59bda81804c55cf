// The SDP offers of the call requests: the media globals from the account and the offer text.
#include "call_requests/call_offer.h"

#include <netinet/in.h>
#include <osipparser2/osip_parser.h>

#include "engine/calls/codec_order.h"
#include "engine/calls/phone_globals.h"
#include "engine/calls/sdp.h"
#include "engine/media/settings/media_settings.h"
#include "engine/media/settings/setting_keys.h"
#include "requests/request_settings.h"
#include "sipua/sipua.h"

namespace phone {

namespace {
constexpr const char* kHoldAddress = "0.0.0.0";
}

// These are globals shared by all calls, so the request code sets them again from the call's own
// account before it writes the SDP. A null account returns early and leaves the values of the last
// one, the frame rate included.
void set_media_globals(const NServer* server) {
  if (server == nullptr) return;
  currentCodec = static_cast<int>(server->number(QStringLiteral("codec")));
  currentVideoCodec = static_cast<int>(server->number(QStringLiteral("videoCodec")));
  currentVideoFormat = static_cast<int>(server->number(QStringLiteral("videoFormat")));
  currentVideoFPS = request_int_setting(setting::kAdvVideoFPS);
}

// The buffer starts as an empty string, so the result is well defined even if nothing is written
// to it.
std::string local_address(const QString& user, const char* host) {
  char address[128] = "";
  sipua::sipua_guess_ip_for_via(user.toUtf8().constData(), AF_INET, address, sizeof address,
                                host != nullptr ? host : "");
  return address;
}

// The parts are appended to one buffer in the order SDP needs: session head, audio with its
// codecs, then video. Reordering the calls would put attributes under the wrong media line.
std::string offer_text(const NServer* server, const OfferValues& values) {
  char text[engine::kSdpTextSize];
  engine::sdp_write_offer_head(text, values.session_id, values.version, values.local.c_str(),
                               values.hold ? kHoldAddress : values.local.c_str(), values.audio_port);
  const std::string audio_order = server != nullptr ? server->getCodecOrder() : engine::default_audio_codec_order();
  engine::InsertCodecSpecIntoBuffer(text, audio_order.c_str(), values.hold ? 0 : 1);
  // The default of -1 gives an audio-only offer, while port 0 still writes a video part.
  if (values.video_port >= 0) {
    const std::string video_order = server != nullptr ? server->getVideoCodecOrder(values.h264_payload)
                                                      : engine::default_video_codec_order(values.h264_payload);
    engine::sdp_append_video_offer(text, values.video_port, values.h264_payload, video_order.c_str());
  }
  return text;
}

int attach_offer(osip_message_t* message, const std::string& text) {
  if (osip_message_set_body(message, text.c_str(), text.size()) != 0) return -1;
  // An earlier type is freed and the pointer cleared before the new one is set, so the message
  // neither leaks it nor points to freed memory.
  osip_content_type_free(message->content_type);
  message->content_type = nullptr;
  return osip_message_set_content_type(message, "application/sdp") == 0 ? 0 : -1;
}

// The pointer belongs to the message and is valid only as long as the message lives. local_address
// accepts the null result.
const char* request_host(const osip_message_t* message) {
  return message != nullptr && message->req_uri != nullptr ? message->req_uri->host : nullptr;
}

}  // namespace phone
