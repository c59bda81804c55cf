// SIP dialogs (Call-ID, tags, route set, CSeq, remote target) and the dialog records that hold them.
//
// Lock: held, for every function and record here (gUniqueTag included). A dialog record owns its SIP dialog,
// kept messages, two transaction lists and the transactions in them.
#pragma once

#include <ctime>

#include "core/lock.h"
#include "core/osip.h"

namespace sipua {

// osip_dialog::type
constexpr int DIALOG_CALLER = 0;  // made by an answer to an own request, or a NOTIFY of an own subscription
constexpr int DIALOG_CALLEE = 1;  // made by an own answer to the peer's request

// osip_dialog::state
constexpr int DIALOG_EARLY = 20;
constexpr int DIALOG_CONFIRMED = 21;

// The stack's own SIP dialog; not libosip2's record of the same name, which the stack never uses.
struct osip_dialog {
  char* call_id;  // printed Call-ID: number[@host]
  char* local_tag;
  char* remote_tag;       // the peer's tag, or a made-up one when the peer sent none
  osip_list_t route_set;  // of osip_record_route_t
  int local_cseq;         // raised by the request builders before each new request
  int remote_cseq;        // -1 for a caller dialog until the peer sends a request
  osip_from_t* remote_uri;
  osip_from_t* local_uri;
  osip_contact_t* remote_target;  // null when the peer sent no Contact
  int secure;                     // always -1
  int type;
  int state;
  void* owner;  // always null
};
using osip_dialog_t = osip_dialog;

// The value of a From/To header's "tag" parameter, or null.
inline const char* tag_value(osip_from_t* header) {
  if (header == nullptr) return nullptr;
  osip_generic_param_t* tag = find_param(&header->gen_params, "tag");
  return tag != nullptr ? tag->gvalue : nullptr;
}

// Results: SIPUA_OK, SIPUA_BADPARAMETER missing argument, SIPUA_WRONG_STATE, SIPUA_SYNTAXERROR missing header,
// SIPUA_UNDEFINED_ERROR no match.
int osip_dialog_init_as_uac(osip_dialog** out, osip_message_t* answer);
int osip_dialog_init_as_uac_with_remote_request(osip_dialog** out, osip_message_t* request, int local_cseq);
int osip_dialog_init_as_uas(osip_dialog** out, osip_message_t* request, osip_message_t* answer);
int osip_dialog_update_route_set_as_uac(osip_dialog* dialog, osip_message_t* answer);
int osip_dialog_update_tag_as_uac(osip_dialog* dialog, osip_message_t* answer);
int osip_dialog_update_route_set_as_uas(osip_dialog* dialog, osip_message_t* request);
int osip_dialog_update_osip_cseq_as_uas(osip_dialog* dialog, osip_message_t* request);
// The number of a CSeq header; 0 when the header or its number is missing.
int cseq_number(const osip_cseq_t* cseq);
int osip_dialog_match_as_uas(osip_dialog* dialog, osip_message_t* request);
int osip_dialog_match_as_uac(osip_dialog* dialog, osip_message_t* answer);
void osip_dialog_set_state(osip_dialog* dialog, int state);
void osip_dialog_free(osip_dialog* dialog);

// Made-up tag for the next peer that sends none; only grows.
extern int gUniqueTag;

// One dialog of a call, outgoing subscription or incoming subscription.
struct sipua_dialog {
  int did;                     // -1 until the id pass numbers it, and again once `dialog` is gone
  int state;                   // progress of the dialog's INVITE or SUBSCRIBE, written by the transaction callbacks
  osip_dialog* dialog;         // null before one exists and after the call was ended
  time_t resend_at;            // stack clock (sipua_now_seconds): next resend of kept_200ok
  int resend_count;            // 0 when no resend is pending
  osip_message_t* kept_200ok;  // last 2xx sent to an INVITE, until the ACK comes
  osip_message_t* kept_ack;    // last ACK sent, for 2xx retransmissions
  osip_list_t* inc_trs;        // server transactions of requests received in the dialog, newest first
  osip_list_t* out_trs;        // client transactions of requests sent in the dialog, newest first
  int retry;                   // credential resends made in the dialog
  int min_cseq;                // PRACKs sent
  sipua_dialog* next;
  sipua_dialog* parent;
};

// From an answer to an own request, or from the peer's in-dialog request (an early NOTIFY).
int sipua_dialog_init_as_uac(sipua_dialog** out, osip_message_t* message) EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// From a received request and the answer being sent to it.
int sipua_dialog_init_as_uas(sipua_dialog** out, osip_message_t* request, osip_message_t* answer)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock);
int sipua_dialog_set_state(sipua_dialog* dialog, int state);
// Keeps a copy of a 2xx to resend until the ACK: SIPUA_OK, SIPUA_BADPARAMETER without dialog, or the copy's
// error.
int sipua_dialog_set_200ok(sipua_dialog* dialog, osip_message_t* answer) EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// Frees the kept 2xx (its ACK came, the call was dropped, or it never went out); its resend leaves the schedule.
void sipua_dialog_forget_200ok(sipua_dialog* dialog) EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// Frees the record's SIP dialog (the dialog ended); the next id pass takes the record's id. The record stays.
void sipua_dialog_close(sipua_dialog* dialog) EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// False once the resend pass found no dialog keeping a 2xx and none was kept since: read without the lock, so that a
// consumer's wait takes the lock only when there may be something to resend. Lock: not needed.
bool sipua_dialogs_may_keep_200ok();
// Called by the resend pass when it found no kept 2xx. Lock: held.
void sipua_dialogs_keep_no_200ok();
// The record must be unlinked; its transactions move to the context's release list.
void sipua_dialog_free(sipua_dialog* dialog) EXCLUSIVE_LOCKS_REQUIRED(global_lock);

}  // namespace sipua
