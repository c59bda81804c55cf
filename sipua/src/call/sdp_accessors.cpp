// Parsed SDP of calls, transactions and messages, and the media and connection lines in it.
#include "call/sdp_accessors.h"

#include <strings.h>

#include "call/call_lookup.h"
#include "common/osip_list_range.h"
#include "core/sipua_internal.h"

namespace sipua {

namespace {

bool is_server(const osip_transaction_t* transaction) {
  return transaction->ctx_type == IST || transaction->ctx_type == NIST;
}

// The peer's message of the transaction, or the own one.
osip_message_t* message_of(osip_transaction_t* transaction, bool peers) {
  if (transaction == nullptr) return nullptr;
  return is_server(transaction) == peers ? transaction->orig_request : transaction->last_response;
}

bool carries_sdp(const osip_content_type_t* type) {
  if (type == nullptr || type->type == nullptr) return false;
  if (strcasecmp(type->type, "multipart") == 0) return true;
  return strcasecmp(type->type, "application") == 0 && type->subtype != nullptr &&
         strcasecmp(type->subtype, "sdp") == 0;
}

// The body as libosip2's SDP parser can take it: a body's bytes need not end with a NUL (the parts of a multipart
// body do not), and the parser reads past the end of a text with a lone CR, a lone LF or without a final line end,
// so every line ends with CR LF here.
std::string sdp_text(const osip_body_t* body) {
  std::string text;
  for (size_t i = 0; i < body->length; ++i) {
    char c = body->body[i];
    if (c == '\n' && (text.empty() || text.back() != '\r')) text += '\r';
    text += c;
    if (c == '\r' && (i + 1 == body->length || body->body[i + 1] != '\n')) text += '\n';
  }
  if (text.empty() || text.back() != '\n') text += "\r\n";
  return text;
}

sdp_message_t* parse_sdp(const osip_body_t* body) {
  sdp_message_t* sdp = nullptr;
  if (body->body == nullptr || sdp_message_init(&sdp) != 0) return nullptr;
  sdp_ptr owned(sdp);
  std::string text = sdp_text(body);
  return sdp_message_parse(sdp, text.c_str()) == 0 ? owned.release() : nullptr;
}

// The call transaction of the dialog id that `choose` picks, or null (traced when there is no call).
template <typename Choose>
osip_transaction_t* dialog_invite(int did, Choose choose) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  if (did < 1) return nullptr;
  sipua_call* call = nullptr;
  sipua_dialog* dialog = nullptr;
  if (sipua_call_dialog_find(did, &call, &dialog) != 0 || call == nullptr) {
    SIPUA_TRACE(trace_error, "sipua: No call here?\n");
    return nullptr;
  }
  return choose(call, dialog);
}

osip_transaction_t* last_invite_of(int did) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  return dialog_invite(did, sipua_find_last_invite);
}

osip_transaction_t* call_transaction(int tid) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  sipua_call* call = nullptr;
  sipua_dialog* dialog = nullptr;
  osip_transaction_t* transaction = nullptr;
  if (_sipua_call_transaction_find(tid, &call, &dialog, &transaction) != 0) {
    SIPUA_TRACE(trace_error, "sipua: No call here?\n");
    return nullptr;
  }
  return transaction;
}

}  // namespace

sdp_message_t* _sipua_get_remote_sdp(osip_transaction_t* transaction) {
  return sipua_get_sdp_info(message_of(transaction, true));
}

sdp_message_t* _sipua_get_local_sdp(osip_transaction_t* transaction) {
  return sipua_get_sdp_info(message_of(transaction, false));
}

sdp_message_t* sipua_get_remote_sdp(int did) {
  global_lock.assert_held();
  return _sipua_get_remote_sdp(last_invite_of(did));
}

sdp_message_t* sipua_get_local_sdp(int did) {
  global_lock.assert_held();
  return _sipua_get_local_sdp(last_invite_of(did));
}

sdp_message_t* sipua_get_remote_sdp_from_tid(int tid) {
  global_lock.assert_held();
  return _sipua_get_remote_sdp(call_transaction(tid));
}

sdp_message_t* sipua_get_local_sdp_from_tid(int tid) {
  global_lock.assert_held();
  return _sipua_get_local_sdp(call_transaction(tid));
}

sdp_message_t* sipua_get_previous_local_sdp(int did) {
  global_lock.assert_held();
  return _sipua_get_local_sdp(dialog_invite(did, [](sipua_call* call, sipua_dialog* dialog) {
    osip_transaction_t* last = sipua_find_last_invite(call, dialog);
    return last != nullptr ? sipua_find_previous_invite(call, dialog, last) : nullptr;
  }));
}

sdp_message_t* sipua_get_sdp_info(osip_message_t* message) {
  if (message == nullptr || !carries_sdp(message->content_type)) return nullptr;
  for (osip_body_t* body : elements_of<osip_body_t>(&message->bodies)) {
    if (sdp_message_t* sdp = parse_sdp(body)) return sdp;
  }
  return nullptr;
}

sdp_media_t* sipua_get_media(sdp_message_t* sdp, const char* kind) {
  if (sdp == nullptr) return nullptr;
  for (sdp_media_t* media : elements_of<sdp_media_t>(&sdp->m_medias)) {
    if (media->m_media != nullptr && strcasecmp(media->m_media, kind) == 0) return media;
  }
  return nullptr;
}

sdp_connection_t* sipua_get_connection(sdp_message_t* sdp, const char* kind) {
  sdp_media_t* media = sipua_get_media(sdp, kind);
  if (media == nullptr) return nullptr;
  auto* connection = static_cast<sdp_connection_t*>(osip_list_get(&media->c_connections, 0));
  return connection != nullptr ? connection : sdp->c_connection;
}

sdp_media_t* sipua_get_audio_media(sdp_message_t* sdp) { return sipua_get_media(sdp, "audio"); }

sdp_media_t* sipua_get_video_media(sdp_message_t* sdp) { return sipua_get_media(sdp, "video"); }

sdp_connection_t* sipua_get_audio_connection(sdp_message_t* sdp) { return sipua_get_connection(sdp, "audio"); }

sdp_connection_t* sipua_get_video_connection(sdp_message_t* sdp) { return sipua_get_connection(sdp, "video"); }

}  // namespace sipua
