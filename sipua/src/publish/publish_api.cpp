// PUBLISH: built with Expires and Event, sent for an address of record with its entity tag and next CSeq.
#include <cstdlib>

#include "call/call_api.h"
#include "core/jinfo.h"
#include "core/linked_records.h"
#include "core/sipua_internal.h"
#include "publish/publish.h"
#include "request/request_builders.h"
#include "request/resend_copy.h"
#include "transaction/release_list.h"

namespace sipua {

namespace {

// Builds PUBLISH requests and sends them for an address of record. Sending looks up the
// publication for the address: a known one lends the message its entity tag and next CSeq, an
// unknown one gets a new record. The new transaction then becomes the record's last_tr, through
// which its answer is matched later. A message sent this way needs a CSeq and an Expires, and is
// consumed even when sending fails.
constexpr const char* kDefaultExpires = "3600";

bool empty(const char* text) { return text == nullptr || text[0] == '\0'; }

// The text returned still belongs to the message, so it is valid only as long as that header is.
const char* expires_value(osip_message_t* message) {
  osip_header_t* expires = nullptr;
  osip_message_get_expires(message, 0, &expires);
  if (expires == nullptr || empty(expires->hvalue)) {
    SIPUA_TRACE(trace_error, "sipua: missing expires header in PUBLISH!");
    return nullptr;
  }
  return expires->hvalue;
}

// The next PUBLISH of a publication carries its entity tag and the CSeq after the last one.
int continue_publication(sipua_pub* publication, osip_message_t* message) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  // Without a tag the PUBLISH goes out as an initial one, with no SIP-If-Match.
  if (publication->etag != nullptr && publication->etag[0] != '\0' &&
      osip_message_set_header(message, "SIP-If-Match", publication->etag) != 0)
    return SIPUA_NOMEM;
  const char* expires = expires_value(message);
  if (expires == nullptr) return SIPUA_SYNTAXERROR;
  // Expires 0 turns the record into a closing one, which the release pass may then drop.
  publication->period = atoi(expires);
  osip_transaction_t* last = publication->last_tr;
  // With no earlier CSeq to follow, the message keeps its own number.
  if (last == nullptr || last->cseq == nullptr || last->cseq->number == nullptr) return SIPUA_OK;
  // If the last PUBLISH had CSeq 4, this one gets 5, whatever number it was built with.
  if (set_cseq_number(message, cseq_number(last->cseq) + 1) != 0) return SIPUA_NOMEM;
  // osip keeps the serialized text of a message; this makes it write the text anew with the
  // changed headers.
  osip_message_force_update(message);
  return SIPUA_OK;
}

int find_or_create(sipua_pub** out, osip_message_t* message, const char* aor) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  if (_sipua_pub_find_by_aor(out, aor) == 0) return continue_publication(*out, message);
  // Expires is checked before the record is made, so a message without it leaves no record behind.
  const char* expires = expires_value(message);
  if (expires == nullptr) return SIPUA_SYNTAXERROR;
  int result = _sipua_pub_init(out, aor, expires);
  if (result != 0) return result;
  link_first(sipua_ctx.publications, *out);
  return SIPUA_OK;
}

}  // namespace

int sipua_build_publish(osip_message_t** out, const char* to, const char* from, const char* route, const char* event,
                        const char* expires, const char* content_type, const char* body) {
  global_lock.assert_held();
  *out = nullptr;
  if (empty(to) || empty(from) || empty(event)) return SIPUA_BADPARAMETER;
  // Body and content type come together or not at all.
  if ((content_type == nullptr) != (body == nullptr)) return SIPUA_BADPARAMETER;
  osip_message_t* raw = nullptr;
  int result = generating_publish(&raw, to, from, route);
  if (result != 0) {
    SIPUA_TRACE(trace_error, "sipua: cannot send message (cannot build PUBLISH)! ");
    return result;
  }
  message_ptr publish(raw);
  // Each step runs only if the ones before it succeeded, so the first error is the one returned.
  if (body != nullptr) {
    result = osip_message_set_content_type(raw, content_type);
    if (result == 0) result = osip_message_set_body(raw, body, strlen(body));
  }
  if (result == 0) result = osip_message_set_expires(raw, empty(expires) ? kDefaultExpires : expires);
  if (result == 0) result = osip_message_set_header(raw, "Event", event);
  if (result != 0) return result;
  *out = publish.release();
  return SIPUA_OK;
}

int sipua_publish(osip_message_t* message, const char* aor) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  if (message == nullptr) return SIPUA_BADPARAMETER;
  // The message is owned from here on and freed on every error return below.
  message_ptr owned(message);
  if (message->cseq == nullptr || message->cseq->number == nullptr) return SIPUA_SYNTAXERROR;
  if (aor == nullptr) return SIPUA_BADPARAMETER;
  sipua_pub* publication = nullptr;
  // This may change the message's headers, so it comes before the transaction is set up from it.
  int result = find_or_create(&publication, message, aor);
  if (result != 0) return result;
  osip_transaction_t* transaction = nullptr;
  result = _sipua_transaction_init(&transaction, NICT, sipua_ctx.fixed.osip, message);
  if (result != 0) return result;
  // The previous transaction is let go only once the new one exists; if the setup fails, the
  // record still points to the old one.
  if (publication->last_tr != nullptr) release_later(publication->last_tr);
  publication->last_tr = transaction;
  osip_transaction_set_your_instance(transaction, __sipua_new_jinfo(nullptr, nullptr, nullptr, nullptr));
  // Queued last, when last_tr already leads from the transaction to its publication.
  queue_request(transaction, owned.release());
  return SIPUA_OK;
}

}  // namespace sipua
