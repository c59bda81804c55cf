// SIP dialogs: construction as caller and callee, updates from later messages, release.
#include "dialog/dialog.h"

#include <cstdio>

#include "core/osip_alloc.h"
#include "core/osip_list_clone.h"
#include "core/trace.h"
#include "core/whole_headers.h"
#include "sipua/sipua.h"

namespace sipua {

// SIP dialogs are built from a message by one shared path: each public constructor says which
// header is the own side, which is the peer's, where the Contact comes from and in which order the
// routes go, then sets type and CSeq numbers itself. Later messages refresh the remote target,
// route set, state or peer CSeq of the finished dialog. The dialog owns copies of all it takes, so
// the messages may be freed independently. This counter supplies tags for peers that sent none and
// is shared by all dialogs.
int gUniqueTag = 12345678;

namespace {

char* made_up_tag() {
  // Sixteen bytes hold the longest int, 11 characters with its sign, and the final zero.
  char text[16];
  snprintf(text, sizeof text, "%d", gUniqueTag);
  ++gUniqueTag;
  return osip_strdup(text);
}

// Empties the list but keeps the list record, which is part of the dialog, so it can be filled
// again.
void free_route_set(osip_list_t* route_set) {
  osip_list_special_free(route_set, [](void* header) { osip_from_free(static_cast<osip_record_route_t*>(header)); });
}

// Copies the message's Record-Route headers, each in front for the caller side (reversed), else in order. The
// copies are whole or fail (libosip2's own copy reports success with pieces missing when memory runs out).
int copy_route_set(osip_list_t* route_set, osip_message_t* message, bool reversed) {
  // Record-Route "P2, P1" in an answer becomes the route set "P1, P2" for the caller: P2 is copied
  // first, then P1 goes in front of it. The callee side keeps the order as received.
  return append_copies<osip_record_route_t>(&message->record_routes, route_set, copy_from, osip_from_free,
                                            reversed ? copy_placement::in_front : copy_placement::at_end);
}

// Replaces the remote target by the message's first Contact; `found` is false when it has none.
int take_remote_target(osip_dialog* dialog, osip_message_t* message, bool* found) {
  osip_contact_t* contact = nullptr;
  *found = osip_message_get_contact(message, 0, &contact) >= 0 && contact != nullptr;
  // No Contact is not an error: the old target, if there is one, stays in use and the caller
  // decides what to log.
  if (!*found) return SIPUA_OK;
  osip_contact_t* copy = nullptr;
  // The copy is made before the old target is freed, so a failure leaves the dialog with the
  // target it had.
  int result = copy_from(contact, &copy);
  if (result != 0) return result;
  if (dialog->remote_target != nullptr) osip_contact_free(dialog->remote_target);
  dialog->remote_target = copy;
  return SIPUA_OK;
}

// What differs between the constructors; the pointers are borrowed from the messages for the
// length of the call.
struct construction {
  osip_message_t* message;         // gives Call-ID, CSeq, Record-Routes and state
  osip_from_t* local;              // own address header
  osip_from_t* remote;             // the peer's address header
  osip_message_t* contact_source;  // its first Contact becomes the remote target
  bool reversed_routes;
};

int fill_dialog(osip_dialog* dialog, const construction& parts) {
  osip_message_t* message = parts.message;
  // A request is never a 2xx, so a dialog built from one starts as early here, and its constructor
  // corrects that.
  dialog->state = MSG_IS_STATUS_2XX(message) ? DIALOG_CONFIRMED : DIALOG_EARLY;
  if (message->call_id == nullptr) return SIPUA_SYNTAXERROR;
  int result = osip_call_id_to_str(message->call_id, &dialog->call_id);
  if (result != 0) return result;

  const char* local_tag = tag_value(parts.local);
  // The own tag has no substitute, unlike the peer's: without it the dialog is refused.
  if (local_tag == nullptr) return SIPUA_UNDEFINED_ERROR;
  const char* remote_tag = tag_value(parts.remote);
  dialog->remote_tag = remote_tag != nullptr ? osip_strdup(remote_tag) : made_up_tag();
  // Both tags are checked together; whichever was copied already belongs to the dialog and is
  // freed with it.
  if (!duplicate_text(local_tag, &dialog->local_tag) || dialog->remote_tag == nullptr) return SIPUA_NOMEM;

  result = copy_route_set(&dialog->route_set, message, parts.reversed_routes);
  if (result != 0) return result;
  // A starting value from the given message; osip_dialog_init_as_uac_with_remote_request replaces
  // it, because there the number is the peer's.
  dialog->local_cseq = cseq_number(message->cseq);
  result = copy_from(parts.remote, &dialog->remote_uri);
  if (result != 0) return result;
  result = copy_from(parts.local, &dialog->local_uri);
  if (result != 0) return result;

  bool found = false;
  result = take_remote_target(dialog, parts.contact_source, &found);
  if (result != 0) return result;
  if (!found) SIPUA_TRACE(trace_warning, "Remote UA is not compliant: missing a contact in remote message!\n");
  dialog->secure = -1;
  return SIPUA_OK;
}

int construct(osip_dialog** out, const construction& parts) {
  *out = nullptr;
  if (parts.message == nullptr) return SIPUA_BADPARAMETER;
  // Checked before anything is allocated; fill_dialog relies on both address headers being there.
  if (parts.message->cseq == nullptr || parts.local == nullptr || parts.remote == nullptr) return SIPUA_SYNTAXERROR;
  auto* dialog = osip_new<osip_dialog>();
  if (dialog == nullptr) return SIPUA_NOMEM;
  int result = fill_dialog(dialog, parts);
  if (result != 0) {
    SIPUA_TRACE(trace_error, "Could not establish dialog!\n");
    // The dialog may be half filled; osip_dialog_free skips the headers not yet set.
    osip_dialog_free(dialog);
    return result;
  }
  *out = dialog;
  return SIPUA_OK;
}

}  // namespace

int osip_dialog_init_as_uac(osip_dialog** out, osip_message_t* answer) {
  if (answer == nullptr) {
    *out = nullptr;
    return SIPUA_BADPARAMETER;
  }
  // In an answer to an own request, From is the own side and To the peer's. The routes are
  // reversed, as they were recorded on the way to the peer.
  int result = construct(out, {answer, answer->from, answer->to, answer, true});
  if (result != 0) return result;
  (*out)->type = DIALOG_CALLER;
  (*out)->remote_cseq = -1;
  // The peer has sent no request yet, hence the -1 for its CSeq.
  return SIPUA_OK;
}

int osip_dialog_init_as_uac_with_remote_request(osip_dialog** out, osip_message_t* request, int local_cseq) {
  *out = nullptr;
  if (request == nullptr || request->cseq == nullptr) return SIPUA_BADPARAMETER;
  // The peer sent this request, so the sides swap: To is the own address, From the peer's, and the
  // routes keep their order.
  int result = construct(out, {request, request->to, request->from, request, false});
  if (result != 0) return result;
  (*out)->type = DIALOG_CALLER;
  (*out)->state = DIALOG_CONFIRMED;
  (*out)->local_cseq = local_cseq;
  (*out)->remote_cseq = cseq_number(request->cseq);
  // With a request of CSeq 7 and local_cseq 20, the dialog ends with remote_cseq 7 and local_cseq
  // 20, and is confirmed at once.
  return SIPUA_OK;
}

int osip_dialog_init_as_uas(osip_dialog** out, osip_message_t* request, osip_message_t* answer) {
  *out = nullptr;
  if (request == nullptr || answer == nullptr) return SIPUA_BADPARAMETER;
  if (answer->cseq == nullptr) return SIPUA_SYNTAXERROR;
  // Tags, routes and state come from the own answer, where To is the own side; the Contact comes
  // from the request, since the one in the answer is the own address.
  int result = construct(out, {answer, answer->to, answer->from, request, false});
  if (result != 0) return result;
  (*out)->type = DIALOG_CALLEE;
  (*out)->remote_cseq = cseq_number(answer->cseq);
  // The answer repeats the request's CSeq, so local_cseq and remote_cseq start from the same
  // number.
  return SIPUA_OK;
}

int osip_dialog_update_route_set_as_uac(osip_dialog* dialog, osip_message_t* answer) {
  if (dialog == nullptr || answer == nullptr) return SIPUA_BADPARAMETER;
  bool found = false;
  int result = take_remote_target(dialog, answer, &found);
  if (result != 0) return result;
  if (!found) SIPUA_TRACE(trace_warning, "missing a contact in response!\n");
  // While the dialog is early, each answer brings its own route set; once confirmed, the set is
  // fixed. This test must stay before the state change below, or the 2xx that confirms the dialog
  // could no longer replace the early routes.
  if (dialog->state == DIALOG_EARLY) {
    free_route_set(&dialog->route_set);
    result = copy_route_set(&dialog->route_set, answer, true);
    if (result != 0) return result;
  }
  // Only ever moves towards confirmed: a provisional answer leaves the state alone.
  if (MSG_IS_STATUS_2XX(answer)) dialog->state = DIALOG_CONFIRMED;
  return SIPUA_OK;
}

int osip_dialog_update_tag_as_uac(osip_dialog* dialog, osip_message_t* answer) {
  if (dialog == nullptr || answer == nullptr || answer->to == nullptr) return SIPUA_BADPARAMETER;
  if (dialog->remote_tag != nullptr) {
    SIPUA_TRACE(trace_warning, "This dialog already have a remote tag: it can't be changed!\n");
    return SIPUA_WRONG_STATE;
  }
  const char* tag = tag_value(answer->to);
  if (tag == nullptr) {
    SIPUA_TRACE(trace_warning, "Remote UA is not compliant: missing a tag in response!\n");
    return SIPUA_SYNTAXERROR;
  }
  dialog->remote_tag = osip_strdup(tag);
  return SIPUA_OK;
}

// Changes only the remote target; the route set keeps what it got at construction. A request
// without Contact leaves the old target in place.
int osip_dialog_update_route_set_as_uas(osip_dialog* dialog, osip_message_t* request) {
  if (dialog == nullptr || request == nullptr) return SIPUA_BADPARAMETER;
  bool found = false;
  int result = take_remote_target(dialog, request, &found);
  if (result != 0) return result;
  if (!found) SIPUA_TRACE(trace_warning, "missing a contact in invite!\n");
  return SIPUA_OK;
}

int osip_dialog_update_osip_cseq_as_uas(osip_dialog* dialog, osip_message_t* request) {
  if (dialog == nullptr || request == nullptr || request->cseq == nullptr || request->cseq->number == nullptr)
    return SIPUA_BADPARAMETER;
  dialog->remote_cseq = cseq_number(request->cseq);
  return SIPUA_OK;
}

// Sets the state unconditionally, so it can also move a confirmed dialog back to early.
void osip_dialog_set_state(osip_dialog* dialog, int state) {
  if (dialog != nullptr) dialog->state = state;
}

// Frees the SIP dialog alone; a sipua_dialog that points to it must have its pointer cleared by
// the caller.
void osip_dialog_free(osip_dialog* dialog) {
  if (dialog == nullptr) return;
  if (dialog->remote_target != nullptr) osip_contact_free(dialog->remote_target);
  if (dialog->local_uri != nullptr) osip_from_free(dialog->local_uri);
  if (dialog->remote_uri != nullptr) osip_from_free(dialog->remote_uri);
  free_route_set(&dialog->route_set);
  osip_free(dialog->remote_tag);
  osip_free(dialog->local_tag);
  osip_free(dialog->call_id);
  osip_free(dialog);
}

// Because a missing number reads as 0, callers that must tell the two apart check the header
// first, as osip_dialog_update_osip_cseq_as_uas does.
int cseq_number(const osip_cseq_t* cseq) {
  return cseq != nullptr && cseq->number != nullptr ? osip_atoi(cseq->number) : 0;
}

}  // namespace sipua
