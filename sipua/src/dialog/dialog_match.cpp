// Whether a received request or answer belongs to a SIP dialog.
#include "core/trace.h"
#include "dialog/dialog.h"
#include "sipua/sipua.h"

namespace sipua {

namespace {

int compare_call_id(const osip_dialog* dialog, osip_message_t* message) {
  char* printed = nullptr;
  int result = osip_call_id_to_str(message->call_id, &printed);
  if (result != 0) return result;
  bool same = dialog->call_id != nullptr && strcmp(printed, dialog->call_id) == 0;
  osip_free(printed);
  return same ? SIPUA_OK : SIPUA_UNDEFINED_ERROR;
}

bool same_headers(osip_from_t* kept, osip_from_t* received) {
  return kept != nullptr && osip_from_compare(kept, received) == 0;
}

// The peer's tag against remote_tag; without tags, the two address headers against the kept ones.
int match_peer(const osip_dialog* dialog, osip_from_t* peer_header, osip_from_t* own_header, osip_from_t* kept_peer,
               osip_from_t* kept_own, const char* missing_tag_trace) {
  const char* peer_tag = tag_value(peer_header);
  if (peer_tag == nullptr && dialog->remote_tag != nullptr) return SIPUA_SYNTAXERROR;
  if (peer_tag != nullptr && dialog->remote_tag != nullptr)
    return strcmp(peer_tag, dialog->remote_tag) == 0 ? SIPUA_OK : SIPUA_UNDEFINED_ERROR;
  if (peer_tag != nullptr) SIPUA_TRACE(trace_warning, "%s", missing_tag_trace);
  return same_headers(kept_peer, peer_header) && same_headers(kept_own, own_header) ? SIPUA_OK : SIPUA_UNDEFINED_ERROR;
}

bool lacks_identity(const osip_message_t* message) {
  return message->call_id == nullptr || message->from == nullptr || message->to == nullptr;
}

}  // namespace

int osip_dialog_match_as_uas(osip_dialog* dialog, osip_message_t* request) {
  if (dialog == nullptr || request == nullptr || lacks_identity(request)) return SIPUA_BADPARAMETER;
  if (compare_call_id(dialog, request) != 0) return SIPUA_UNDEFINED_ERROR;
  if (dialog->local_tag == nullptr) return SIPUA_SYNTAXERROR;
  // The To tag names our side (RFC 3261 12.2.2): a request for another one must not reach this dialog, or anyone
  // who saw the Call-ID and the peer's tag could end the call. A request without To tag is left to its handler.
  const char* own_tag = tag_value(request->to);
  if (own_tag != nullptr && strcmp(own_tag, dialog->local_tag) != 0) return SIPUA_UNDEFINED_ERROR;
  return match_peer(dialog, request->from, request->to, dialog->remote_uri, dialog->local_uri,
                    "Remote UA is not compliant: missing a tag in To feilds!\n");
}

int osip_dialog_match_as_uac(osip_dialog* dialog, osip_message_t* answer) {
  SIPUA_TRACE(trace_info, "Using this method is discouraged. See source code explanations!\n");
  if (dialog == nullptr || answer == nullptr || lacks_identity(answer)) return SIPUA_BADPARAMETER;
  if (compare_call_id(dialog, answer) != 0) return SIPUA_UNDEFINED_ERROR;
  const char* own_tag = tag_value(answer->from);
  if (own_tag == nullptr || dialog->local_tag == nullptr) return SIPUA_SYNTAXERROR;
  if (strcmp(own_tag, dialog->local_tag) != 0) return SIPUA_UNDEFINED_ERROR;
  return match_peer(dialog, answer->to, answer->from, dialog->remote_uri, dialog->local_uri,
                    "Remote UA is not compliant: missing a tag in To fields!\n");
}

}  // namespace sipua
