// What the request layer asks of a call: hold and video in an offer, the codec code, the local address, a REFER.
#include <netinet/in.h>
#include <osipparser2/osip_message.h>
#include <strings.h>

#include <cstring>
#include <string_view>

#include "calls/call_media.h"
#include "common/fixed_text.h"
#include "common/osip_list_range.h"
#include "engine/calls/call_handlers.h"
#include "engine/calls/phone_globals.h"
#include "sdp/sdp_answer_text.h"

namespace engine {
namespace {

// Compares the whole attribute name in the attributes of each media line and stops at the first
// match. The SDP must not be null, as its media list is read at once.
bool any_media_sendonly(sdp_message_t* sdp) {
  for (sdp_media_t* media : sipua::elements_of<sdp_media_t>(&sdp->m_medias))
    for (sdp_attribute_t* attribute : sipua::elements_of<sdp_attribute_t>(&media->a_attributes))
      if (attribute->a_att_field != nullptr && std::strcmp(attribute->a_att_field, "sendonly") == 0) return true;
  return false;
}

bool contains_without_case(std::string_view text, std::string_view pattern) {
  // Adding the pattern's size before comparing keeps each read inside the text, which needs no
  // terminator. A text shorter than the pattern gives false.
  for (std::size_t at = 0; at + pattern.size() <= text.size(); ++at)
    if (strncasecmp(text.data() + at, pattern.data(), pattern.size()) == 0) return true;
  return false;
}

// Null when the message, its From header or the URI is missing, so lookups can be chained without
// checks of their own.
const osip_uri_t* from_uri(const osip_message_t* message) {
  return message != nullptr && message->from != nullptr ? message->from->url : nullptr;
}

const osip_uri_t* to_uri(const osip_message_t* message) {
  return message != nullptr && message->to != nullptr ? message->to->url : nullptr;
}

bool has_host(const osip_uri_t* uri) { return uri_host(uri) != nullptr; }

}  // namespace

int call_holded(const sipua_event* event) {
  if (event == nullptr) return 0;
  parsed_sdp sdp = sdp_of(event->request);
  if (sdp == nullptr) return 0;
  // Either sign of hold is enough: a sendonly media line, or the session address 0.0.0.0.
  return any_media_sendonly(sdp.get()) || session_address_is_hold(sdp.get()) ? 1 : 0;
}

int call_is_video_call(const sipua_event* event) {
  if (event == nullptr) return 0;
  parsed_sdp sdp = sdp_of(event->request);
  return sipua::sipua_get_video_media(sdp.get()) != nullptr ? 1 : 0;
}

int call_get_pt(const call* record) {
  if (record == nullptr) return CODEC_OTHER;
  // The static payload numbers decide before the rtpmap text is looked at, because take_audio
  // keeps an earlier rtpmap when the new payload has none. Payload 97 with "a=rtpmap:97 iLBC/8000"
  // falls through to the text search and gives CODEC_ILBC.
  switch (record->audio_payload) {
    case 0:
      return CODEC_PCMU;
    case 8:
      return CODEC_PCMA;
    case 3:
      return CODEC_GSM;
    case 9:
      return CODEC_G722;
    default:
      break;
  }
  std::string_view rtpmap = record->audio_rtpmap;
  if (contains_without_case(rtpmap, "ilbc")) return CODEC_ILBC;
  if (contains_without_case(rtpmap, "G726-32")) return CODEC_G726_32;
  return CODEC_OTHER;
}

// Chooses a host from the event's messages and stores the local address guessed for reaching it.
// Without a host, or when the guess fails, local_ip keeps its value.
void set_local_uri(const sipua_event* event, call* record, int outgoing) {
  if (event == nullptr) return;
  const osip_uri_t* chosen = nullptr;
  const char* user = nullptr;
  if (outgoing != 0) {
    chosen = has_host(from_uri(event->request)) ? from_uri(event->request) : from_uri(event->response);
    user = uri_user(chosen);
  } else if (has_host(from_uri(event->request))) {
    // Here host and user come from different headers: the host from the request's From, the user
    // from its To.
    chosen = from_uri(event->request);
    user = uri_user(to_uri(event->request));
  } else {
    chosen = has_host(to_uri(event->request)) ? to_uri(event->request) : to_uri(event->response);
    user = uri_user(chosen);
  }
  const char* host = uri_host(chosen);
  if (host == nullptr || record == nullptr) return;
  char address[256] = "";
  if (sipua::sipua_guess_ip_for_via(user != nullptr ? user : "", AF_INET, address, sizeof address, host) == 0)
    tvx::copy_text(record->local_ip, address);
}

int call_refer(const call* record, const char* refer_to) {
  if (record == nullptr || refer_to == nullptr) return -1;
  // The lock is held from building the REFER until it is sent, since both calls use the stack's
  // dialog. A failed build returns its own code and sends nothing.
  stack_lock lock;
  if (!lock.held()) return -1;
  osip_message_t* refer = nullptr;
  int result = sipua::sipua_call_build_refer(record->did, refer_to, &refer);
  if (result != 0) return result;
  return sipua::sipua_call_send_request(record->did, refer);
}

}  // namespace engine
