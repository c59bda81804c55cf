// Requests of subscriptions: NOTIFYs of own subscriptions (early ones included), watchers' SUBSCRIBEs new and
// refreshed, and the refusals of everything else inside subscription dialogs.
#include "incoming/incoming_subscriptions.h"

#include <strings.h>

#include "auth/authorization.h"
#include "core/clock.h"
#include "core/id_pass.h"
#include "core/jinfo.h"
#include "core/linked_records.h"
#include "core/sipua_internal.h"
#include "core/whole_headers.h"
#include "events/events_for_records.h"
#include "incoming/dispatch.h"
#include "notify/notify.h"
#include "response/response_builders.h"
#include "subscribe/subscribe.h"
#include "subscribe/subscription_records.h"
#include "transaction/release_list.h"
#include "transaction/transaction_lists.h"

namespace sipua {

namespace {

// Watchers beyond this many are refused, so a host sending SUBSCRIBEs cannot grow the stack's memory without bound.
constexpr int kMostIncomingSubscriptions = 200;

// Both pointers are set or both are null, so callers test the dialog alone.
template <typename Subscription>
struct found_dialog {
  Subscription* subscription = nullptr;
  sipua_dialog* dialog = nullptr;
};

// One search for both kinds of record, which need only next and dialogs in common. The first
// dialog that matches wins, and records come in list order.
template <typename Subscription>
found_dialog<Subscription> matching_dialog(Subscription* subscriptions, osip_message_t* request) {
  for (Subscription* subscription = subscriptions; subscription != nullptr; subscription = subscription->next) {
    for (sipua_dialog* dialog = subscription->dialogs; dialog != nullptr; dialog = dialog->next) {
      // A record may lack its osip dialog, which the match must not be given. The match returns 0
      // for a hit.
      if (dialog->dialog != nullptr && osip_dialog_match_as_uas(dialog->dialog, request) == 0)
        return {subscription, dialog};
    }
  }
  return {};
}

// Callers pass either subscription or in_subscription and null for the other, which tells own
// subscriptions from those of watchers. The call is null in both cases.
void set_owner(osip_transaction_t* transaction, sipua_dialog* dialog, sipua_subscribe* subscription,
               sipua_notify* in_subscription) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  __sipua_delete_jinfo(transaction);
  osip_transaction_set_your_instance(transaction, __sipua_new_jinfo(nullptr, dialog, subscription, in_subscription));
}

// The transaction must not be in a dialog's list when it comes here, as the release list takes it
// over. The default answer then removes its owner record and marks it as answered by the stack.
void refuse(sipua_dialog* dialog, osip_transaction_t* transaction, osip_event_t* event, int status,
            const char* reason = nullptr) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  release_later(transaction);
  sipua_send_default_answer(dialog, transaction, event, status, reason);
  wakeup_for_indexed_work();
}

// Called only after the checks on method, order and pending requests, so a request refused by
// those leaves the dialog's CSeq and route set unchanged.
void follow_peer(sipua_dialog* dialog, osip_message_t* request) {
  osip_dialog_update_osip_cseq_as_uas(dialog->dialog, request);
  osip_dialog_update_route_set_as_uas(dialog->dialog, request);
}

// Ignores case and whatever follows the prefix, so "Active;expires=600" starts with "active".
bool starts_with(const char* text, const char* prefix) { return strncasecmp(text, prefix, strlen(prefix)) == 0; }

// The second delivery of a terminating NOTIFY (as a request outside dialogs) is marked, so the application can
// skip it.
void mark_reported(osip_transaction_t* transaction) {
  // The mark is the pointer-sized slot's value itself, never dereferenced.
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  osip_transaction_set_reserved5(transaction, reinterpret_cast<void*>(intptr_t{1}));
}

// A request with a lower CSeq than the dialog's last one from the peer is out of order (RFC 3261 12.2.2): a NOTIFY
// overtaken by a newer one would report a state already replaced.
bool out_of_order(const sipua_dialog* dialog, const osip_message_t* request) {
  const int last = dialog->dialog->remote_cseq;
  // A last number of 0 or less means there is nothing to compare with. With a last of 5, CSeq 4 is
  // out of order while 5 and 6 pass. A request without a CSeq number passes too.
  return last > 0 && request->cseq != nullptr && request->cseq->number != nullptr && cseq_number(request->cseq) < last;
}

void process_notify_in_own_subscription(sipua_subscribe* subscription, sipua_dialog* dialog,
                                        osip_transaction_t* transaction, osip_event_t* event)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  if (out_of_order(dialog, event->sip)) {
    refuse(dialog, transaction, event, 500);
    return;
  }
  follow_peer(dialog, event->sip);
  sipua_process_notify_within_dialog(subscription, dialog, transaction, event);
}

void process_in_own_subscription(const found_dialog<sipua_subscribe>& found, osip_transaction_t* transaction,
                                 osip_event_t* event) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  // The notifier is expected to send nothing but NOTIFY in this dialog; another method gets 501
  // and leaves the subscription untouched.
  if (!MSG_IS_NOTIFY(event->sip)) {
    refuse(found.dialog, transaction, event, 501);
    return;
  }
  process_notify_in_own_subscription(found.subscription, found.dialog, transaction, event);
}

void process_in_watcher_subscription(const found_dialog<sipua_notify>& found, osip_transaction_t* transaction,
                                     osip_event_t* event) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  if (!MSG_IS_SUBSCRIBE(event->sip)) {
    refuse(found.dialog, transaction, event, 501);
    return;
  }
  osip_transaction_t* last = sipua_find_last_inc_subscribe(found.subscription, found.dialog);
  // The previous SUBSCRIBE still waits for its final answer, so the refresh is put off with a 500
  // and its Retry-After. Without an earlier one, or with one that is completed or terminated, the
  // refresh goes on.
  if (last != nullptr && last->state != NIST_COMPLETED && last->state != NIST_TERMINATED) {
    refuse(found.dialog, transaction, event, 500, "Retry Later");
    return;
  }
  follow_peer(found.dialog, event->sip);
  sipua_process_subscribe_within_call(found.subscription, found.dialog, transaction, event);
}

// Counts by walking the list, so there is no separate counter to keep right when subscriptions are
// added or freed.
int count_incoming_subscriptions() EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  int count = 0;
  for (sipua_notify* subscription = sipua_ctx.in_subscriptions; subscription != nullptr;
       subscription = subscription->next)
    ++count;
  return count;
}

// The callee dialog of a new watcher, made with the 101 that is sent to it.
int open_watcher_dialog(sipua_notify* subscription, osip_message_t* request, osip_message_t** provisional)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  osip_message_t* raw = nullptr;
  if (_sipua_build_response_default(&raw, nullptr, 101, request) != 0) {
    SIPUA_TRACE(trace_error, "ERROR: Could not create response for invite\n");
    return SIPUA_UNDEFINED_ERROR;
  }
  // From here the answer is freed on each error return; only the release at the end hands it to
  // the caller, who must then queue it. On failure the caller's pointer is left as it was.
  message_ptr answer(raw);
  // The answer is completed before the dialog is made from it, because the dialog is built from
  // the request and this answer together.
  if (complete_answer_that_establish_a_dialog(raw, request) != 0) {
    SIPUA_TRACE(trace_error, "sipua: cannot complete answer!\n");
    return SIPUA_UNDEFINED_ERROR;
  }
  sipua_dialog* dialog = nullptr;
  if (sipua_dialog_init_as_uas(&dialog, request, raw) != 0) {
    SIPUA_TRACE(trace_error, "sipua: cannot create dialog!\n");
    return SIPUA_UNDEFINED_ERROR;
  }
  // The caller passes a new subscription, so this becomes its only dialog and can be read back as
  // subscription->dialogs.
  link_first(subscription->dialogs, dialog);
  *provisional = answer.release();
  return SIPUA_OK;
}

// The dialog's remote URI is the SUBSCRIBE's To, as its 200 would have made it (RFC 3261 12.1.2); the NOTIFY that
// came first gives only the tag. Its From may name the resource otherwise (kamailio leaves out the port addressed),
// and refreshes would then carry that To, depending on which of the two arrived first.
int take_subscribe_to_as_remote_uri(osip_dialog* dialog, const osip_transaction_t* initial) {
  // Without the stored SUBSCRIBE there is nothing to take the URI from; the one from the NOTIFY
  // stays, and that is no error.
  if (initial == nullptr || initial->orig_request == nullptr || initial->orig_request->to == nullptr) return SIPUA_OK;
  osip_from_t* remote = nullptr;
  int result = copy_from(initial->orig_request->to, &remote);
  if (result != 0) return result;
  // The To of a first SUBSCRIBE normally has no tag yet. The tag learned from the NOTIFY is added,
  // or later requests in the dialog would go out without the peer's tag.
  if (tag_value(remote) == nullptr && dialog->remote_tag != nullptr) result = add_tag(remote, dialog->remote_tag);
  if (result != 0) {
    osip_from_free(remote);
    return result;
  }
  // The old URI is replaced only after copying and tagging have both succeeded, so an error leaves
  // the dialog as it was.
  osip_from_free(dialog->remote_uri);
  dialog->remote_uri = remote;
  return SIPUA_OK;
}

void process_early_or_unsolicited_notify(osip_transaction_t* transaction, osip_event_t* event)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  for (sipua_subscribe* subscription = sipua_ctx.subscriptions; subscription != nullptr;
       subscription = subscription->next) {
    // Any result but 0 means that the NOTIFY is not for this subscription, whether it differs or
    // lacks a field. The first match ends the search; if none is found, the NOTIFY is handled as
    // unsolicited.
    if (sipua_match_notify_for_subscribe(subscription, event->sip) != 0) continue;
    sipua_dialog* dialog = nullptr;
    // Made from the caller's side although the request is a received one, since it was our own
    // SUBSCRIBE that asked for the dialog.
    if (sipua_dialog_init_as_uac(&dialog, event->sip) != 0) {
      SIPUA_TRACE(trace_error, "sipua: cannot establish a dialog\n");
      release_later(transaction);
      return;
    }
    osip_transaction_t* initial = subscription->out_tr;
    if (take_subscribe_to_as_remote_uri(dialog->dialog, initial) != 0) {
      SIPUA_TRACE(trace_error, "sipua: cannot establish a dialog\n");
      // The dialog is not linked to the subscription yet, so it has to be freed here.
      sipua_dialog_free(dialog);
      release_later(transaction);
      return;
    }
    // The NOTIFY carries the peer's numbering, not ours. If our SUBSCRIBE went out with CSeq 20,
    // local_cseq becomes 20, and later requests in the dialog count on from there instead of
    // reusing a number.
    if (initial != nullptr && initial->cseq != nullptr && initial->cseq->number != nullptr) {
      dialog->dialog->local_cseq = cseq_number(initial->cseq);
      SIPUA_TRACE(trace_info, "sipua: local cseq has been updated\n");
    }
    // Once linked, the dialog is found by matching_dialog, so the next NOTIFY takes the ordinary
    // path and no second dialog is made for it.
    link_first(subscription->dialogs, dialog);
    await_id_pass(subscription);
    sipua_update();
    process_notify_in_own_subscription(subscription, dialog, transaction, event);
    return;
  }
  answer_unsolicited_notify(transaction, event);
}

}  // namespace

// The order of the tests matters. Own dialogs come first, so a NOTIFY that reaches the second test
// belongs to no known dialog and is early or unsolicited. A SUBSCRIBE is taken as new only after
// the watchers' dialogs have been searched, or each refresh would open another subscription. True
// means the transaction and event were dealt with.
bool sipua_process_subscription_request(osip_transaction_t* transaction, osip_event_t* event) {
  osip_message_t* request = event->sip;
  found_dialog<sipua_subscribe> own = matching_dialog(sipua_ctx.subscriptions, request);
  if (own.dialog != nullptr) {
    process_in_own_subscription(own, transaction, event);
    return true;
  }
  if (MSG_IS_NOTIFY(request)) {
    process_early_or_unsolicited_notify(transaction, event);
    return true;
  }
  found_dialog<sipua_notify> watcher = matching_dialog(sipua_ctx.in_subscriptions, request);
  if (watcher.dialog != nullptr) {
    process_in_watcher_subscription(watcher, transaction, event);
    return true;
  }
  // Nothing has been answered or released at this point, so on false the caller still has both the
  // transaction and the event to handle.
  if (!MSG_IS_SUBSCRIBE(request)) return false;
  sipua_process_new_subscribe(transaction, event);
  return true;
}

// Only looks, with the same match as the handlers, and changes nothing. A NOTIFY that comes before
// its dialog exists gives false.
bool in_subscription_dialog(osip_message_t* request) {
  return matching_dialog(sipua_ctx.subscriptions, request).dialog != nullptr ||
         matching_dialog(sipua_ctx.in_subscriptions, request).dialog != nullptr;
}

void sipua_process_new_subscribe(osip_transaction_t* transaction, osip_event_t* event) {
  osip_message_t* request = event->sip;
  // A To tag names an existing dialog, but the search has found none for it, so the request cannot
  // open a new one.
  if (tag_value(request->to) != nullptr) {
    SIPUA_TRACE(trace_error, "ERROR: Existing To-Tag in new SUBSCRIBE -> reject with 481\n");
    refuse(nullptr, transaction, event, 481);
    return;
  }
  // Checked before the new record is made: with 199 listed the next watcher is accepted as the
  // 200th, and with 200 it gets 503. Refreshes take another path, so present watchers can go on at
  // the limit.
  if (count_incoming_subscriptions() >= kMostIncomingSubscriptions) {
    refuse(nullptr, transaction, event, 503);
    return;
  }
  sipua_notify* subscription = nullptr;
  if (sipua_notify_init(&subscription, request) != 0) {
    SIPUA_TRACE(trace_error, "ERROR: missing contact or memory\n");
    refuse(nullptr, transaction, event, 400);
    return;
  }
  _sipua_notify_set_refresh_interval(subscription, request);
  osip_message_t* provisional = nullptr;
  // The subscription is not in the global list yet, so freeing the record is enough to undo the
  // setup.
  if (open_watcher_dialog(subscription, request, &provisional) != 0) {
    release_later(transaction);
    sipua_notify_free(subscription);
    return;
  }
  set_owner(transaction, subscription->dialogs, nullptr, subscription);
  queue_answer(transaction, provisional);
  link_first(sipua_ctx.in_subscriptions, subscription);
  // The first SUBSCRIBE is kept in inc_tr, while refreshes go to the dialog's inc_trs.
  subscription->inc_tr = transaction;
  sipua_update();
  wakeup_for_indexed_work();
}

void sipua_process_subscribe_within_call(sipua_notify* subscription, sipua_dialog* dialog,
                                         osip_transaction_t* transaction, osip_event_t* event) {
  // The interval from the new SUBSCRIBE must be in place before the expiry test below, which would
  // otherwise judge the old one.
  _sipua_notify_set_refresh_interval(subscription, event->sip);
  set_owner(transaction, dialog, nullptr, subscription);
  // An expiry equal to the present second already counts as over: at second 1000, an expires_at of
  // 1000 ends the subscription and 1001 does not. Only the status changes here; the record stays,
  // and the transaction is listed so that the SUBSCRIBE can still be answered.
  if (subscription->expires_at <= sipua_now_seconds()) {
    subscription->ss_status = SIPUA_SS_TERMINATED;
    subscription->ss_reason = SIPUA_SS_REASON_TIMEOUT;
  }
  osip_list_add(dialog->inc_trs, transaction, 0);
  wakeup_for_indexed_work();
}

void sipua_process_notify_within_dialog(sipua_subscribe* subscription, sipua_dialog* dialog,
                                        osip_transaction_t* transaction, osip_event_t* event) {
  osip_message_t* notify = event->sip;
  if (dialog == nullptr) {
    refuse(nullptr, transaction, event, 500, "Internal SIP Error");
    return;
  }
  osip_header_t* state = nullptr;
  osip_message_header_get_byname(notify, "subscription-state", 0, &state);
  // Without this header there is no state to take over, so the NOTIFY is refused before the
  // subscription is changed.
  if (state == nullptr || state->hvalue == nullptr) {
    refuse(dialog, transaction, event, 400);
    return;
  }
  // A value that is none of the three known states leaves the status as it was, and the NOTIFY is
  // still answered with 200.
  if (starts_with(state->hvalue, "active")) subscription->ss_status = SIPUA_SS_ACTIVE;
  if (starts_with(state->hvalue, "pending")) subscription->ss_status = SIPUA_SS_PENDING;
  if (!starts_with(state->hvalue, "terminated")) {
    set_owner(transaction, dialog, subscription, nullptr);
    osip_list_add(dialog->inc_trs, transaction, 0);
    if (answer_with_dialog_tags(dialog, transaction, notify, 200) != 0) {
      // Taken off the dialog's list before refuse puts it on the release list, so that it is not
      // held by both. The refusal goes without the dialog, since the answer built with it has just
      // failed.
      remove_from_list(dialog->inc_trs, transaction);
      refuse(nullptr, transaction, event, 500, "Internal SIP Error");
      return;
    }
    wakeup_for_indexed_work();
    return;
  }
  subscription->ss_status = SIPUA_SS_TERMINATED;
  // Filled in while the subscription still exists, because it is released at the end of this
  // function.
  sipua_event* ended = sipua_event_init_for_subscribe(SIPUA_SUBSCRIPTION_NOTIFY, subscription, dialog, nullptr);
  if (ended != nullptr) {
    message_ptr copy;
    // The event gets its own copy, as the received message stays with the transaction. If copying
    // fails, the event is still reported, but without a request.
    if (clone_message(notify, &copy) != 0) SIPUA_TRACE(trace_error, "failed to clone request for event\n");
    ended->request = copy.release();
  }
  if (answer_with_dialog_tags(dialog, transaction, notify, 200) != 0) {
    // The application is not told of the end by this event when the 200 could not be built; the
    // unreported event is freed here.
    sipua_event_free(ended);
    refuse(nullptr, transaction, event, 500, "Internal SIP Error");
    return;
  }
  report_event(ended);
  mark_reported(transaction);
  release_later(transaction);
  // Comes after the report and the mark, as the last use of the subscription: the caller must not
  // touch the record once this function returns.
  sipua_subscribe_release(subscription);
  wakeup_for_indexed_work();
}

bool reported_as_subscription_notify(osip_transaction_t* transaction) {
  return osip_transaction_get_reserved5(transaction) != nullptr;
}

// 0 is the only result that means a match; the different errors just say why there is none. The
// checks for null come before the comparisons that read those fields.
int sipua_match_notify_for_subscribe(sipua_subscribe* subscription, osip_message_t* notify) {
  if (subscription == nullptr || notify == nullptr) return SIPUA_BADPARAMETER;
  SIPUA_TRACE(trace_detail, "Trying to match notify with subscribe\n");
  osip_transaction_t* subscribe = sipua_find_last_out_subscribe(subscription, nullptr);
  if (subscribe == nullptr || subscribe->orig_request == nullptr) return SIPUA_NOTFOUND;
  SIPUA_TRACE(trace_detail, "subscribe transaction found\n");
  if (notify->cseq == nullptr || notify->cseq->method == nullptr || notify->to == nullptr) return SIPUA_SYNTAXERROR;
  if (call_id_text(notify) != call_id_text(subscribe->orig_request)) return SIPUA_UNDEFINED_ERROR;
  // The sides are swapped between the two requests: we are From in our SUBSCRIBE and To in the
  // peer's NOTIFY. Our tag must therefore appear in both places, and with the same Call-ID this
  // ties the NOTIFY to the SUBSCRIBE before any dialog exists.
  const char* notify_tag = tag_value(notify->to);
  const char* subscribe_tag = tag_value(subscribe->orig_request->from);
  if (notify_tag == nullptr || subscribe_tag == nullptr) {
    SIPUA_TRACE(trace_detail, "sipua: missing tag in NOTIFY or SUBSCRIBE\n");
    return SIPUA_SYNTAXERROR;
  }
  return strcmp(notify_tag, subscribe_tag) == 0 ? SIPUA_OK : SIPUA_UNDEFINED_ERROR;
}

}  // namespace sipua
