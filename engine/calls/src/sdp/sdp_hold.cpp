// Rewriting a parsed SDP into a hold offer or back into a send-receive one.
#include <osipparser2/osip_port.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "common/osip_list_range.h"
#include "engine/calls/sdp.h"

namespace engine {
namespace {

// Turns a parsed SDP, in place, into a hold offer or back. Both entry points first rewrite the
// direction attributes, then the origin fields, and set the session's connection line last. New
// strings come from osip_strdup because the SDP owns them and releases them with osip's own
// allocator.
constexpr const char* kHoldSessionId = "7367262";

// Frees before it copies, so the text must not point into the field itself.
void replace_text(char*& field, const char* text) {
  osip_free(field);
  field = osip_strdup(text);
}

// Every direction attribute named in `from` (session and media level) becomes `to`.
void rewrite_directions(sdp_message_t* sdp, const char* const (&from)[2], const char* to) {
  auto rewrite = [&](osip_list_t* attributes) {
    for (sdp_attribute_t* attribute : sipua::elements_of<sdp_attribute_t>(attributes)) {
      const char* field = attribute->a_att_field;
      // Other directions stay, so an "inactive" line is still inactive after hold and resume.
      if (field != nullptr && (std::strcmp(field, from[0]) == 0 || std::strcmp(field, from[1]) == 0))
        replace_text(attribute->a_att_field, to);
    }
  };
  rewrite(&sdp->a_attributes);
  for (sdp_media_t* media : sipua::elements_of<sdp_media_t>(&sdp->m_medias)) rewrite(&media->a_attributes);
}

// The session's connection line becomes "IN IP4 address".
void set_session_connection(sdp_message_t* sdp, const char* address) {
  sdp_connection_free(sdp->c_connection);
  sdp->c_connection = nullptr;
  sdp_message_c_connection_add(sdp, -1, osip_strdup("IN"), osip_strdup("IP4"), osip_strdup(address), nullptr, nullptr);
}

}  // namespace

int _sdp_hold_call(sdp_message_t* sdp) {
  // One counter serves all calls in the process: the first hold sends version 1, the next 2,
  // whatever version the SDP had.
  static int version = 0;
  if (sdp == nullptr) return -1;
  rewrite_directions(sdp, {"recvonly", "sendrecv"}, "sendonly");
  replace_text(sdp->o_sess_id, kHoldSessionId);
  replace_text(sdp->o_sess_version, std::to_string(++version).c_str());
  // Position -1 is the session level, which covers media lines without a direction of their own.
  sdp_message_a_attribute_add(sdp, -1, osip_strdup("sendonly"), nullptr);
  set_session_connection(sdp, "0.0.0.0");
  return 0;
}

int _sdp_off_hold_call(sdp_message_t* sdp, const char* local_address) {
  if (sdp == nullptr || local_address == nullptr) return -1;
  rewrite_directions(sdp, {"sendonly", "recvonly"}, "sendrecv");
  // A missing or non-numeric version counts as 0 and becomes "1"; "7" becomes "8".
  const long old_version = sdp->o_sess_version != nullptr ? std::strtol(sdp->o_sess_version, nullptr, 10) : 0;
  replace_text(sdp->o_sess_version, std::to_string(old_version + 1).c_str());
  replace_text(sdp->o_addr, local_address);
  set_session_connection(sdp, local_address);
  return 0;
}

int sdp_reinvite_connection() { return 0; }

}  // namespace engine
