// Publication records: one per address of record, with its entity tag, period and last PUBLISH.
#include <strings.h>

#include <cstdlib>

#include "auth/auth.h"
#include "auth/authorization.h"
#include "core/clock.h"
#include "core/linked_records.h"
#include "core/osip_alloc.h"
#include "core/refresh_timing.h"
#include "core/sipua_internal.h"
#include "publish/publish.h"
#include "transaction/release_list.h"
#include "transaction/transaction_lists.h"

namespace sipua {

namespace {

// Keeps the context's list of publications: creates records, finds them by address or transaction,
// and frees them. An answer is matched to its record through last_tr, which then gains, keeps or
// loses its entity tag and may get a shorter period. A period of 0 marks a closing publication,
// which the release pass drops once it is confirmed or too old. Whoever removes a record unlinks
// it before freeing it.
constexpr int kLastPublicationId = 1000000;
// A closing PUBLISH that got no 2xx is given up after this.
constexpr time_t kClosingSeconds = 60;

int p_id = 0;

int next_pid() {
  // Resetting to 0 before the increment makes the first id after the wrap 1, so 0 is never handed
  // out.
  if (p_id > kLastPublicationId) p_id = 0;
  return ++p_id;
}

const char* header_value(osip_message_t* message, const char* name) {
  osip_header_t* header = nullptr;
  osip_message_header_get_byname(message, name, 0, &header);
  return header != nullptr ? header->hvalue : nullptr;
}

bool carried_entity_tag(const osip_transaction_t* transaction) {
  return transaction->orig_request != nullptr && header_value(transaction->orig_request, "sip-if-match") != nullptr;
}

// 401 and 407 are answered with credentials and 423 with a longer period; any other failure means the server no
// longer knows the tag (kamailio answers 500 for it), so the next PUBLISH starts afresh.
bool forgets_entity_tag(int status) { return status >= 300 && status != 401 && status != 407 && status != 423; }

void set_entity_tag(sipua_pub* publication, const char* tag) {
  // The copy is made before the old tag is freed, so the argument may point into the old one. A
  // null tag clears the field.
  char* copy = tag != nullptr ? osip_strdup(tag) : nullptr;
  osip_free(publication->etag);
  publication->etag = copy;
}

bool finished_publication(const sipua_pub* publication, time_t now) {
  const osip_transaction_t* last = publication->last_tr;
  // A record with a running period, or one that has sent nothing yet, is never finished.
  if (publication->period != 0 || last == nullptr) return false;
  // The age limit applies whatever the answer was: at 60 seconds the record stays, at 61 it goes.
  if (transaction_age(last, now) > kClosingSeconds) {
    SIPUA_TRACE(trace_info, "Release a terminated publication\n");
    return true;
  }
  if (last->last_response != nullptr && MSG_IS_STATUS_2XX(last->last_response)) {
    SIPUA_TRACE(trace_info, "Release a terminated publication with 2xx\n");
    return true;
  }
  return false;
}

}  // namespace

int _sipua_pub_init(sipua_pub** out, const char* aor, const char* expires) {
  *out = nullptr;
  auto* publication = osip_new<sipua_pub>();
  if (publication == nullptr) return SIPUA_NOMEM;
  publication->aor = osip_strdup(aor);
  if (publication->aor == nullptr) {
    osip_free(publication);
    return SIPUA_NOMEM;
  }
  // Text that is no number reads as 0, the same as a closing publication.
  publication->period = expires != nullptr ? atoi(expires) : 0;
  // The id is taken last, so a failed allocation uses none up.
  publication->pid = next_pid();
  *out = publication;
  return SIPUA_OK;
}

void _sipua_pub_free(sipua_pub* publication) {
  osip_transaction_t* last = publication->last_tr;
  if (last != nullptr) {
    // The stored nonce is filed under the Call-ID, which has to be read before the transaction is
    // handed over for release.
    std::string call_id = last->orig_request != nullptr ? call_id_text(last->orig_request) : "";
    if (!call_id.empty()) _sipua_delete_nonce(call_id.c_str());
    release_later(last);
  }
  osip_free(publication->aor);
  osip_free(publication->etag);
  osip_free(publication);
}

int _sipua_pub_find_by_aor(sipua_pub** out, const char* aor) {
  for (sipua_pub* publication = sipua_ctx.publications; publication != nullptr; publication = publication->next) {
    if (strcasecmp(publication->aor, aor) == 0) {
      *out = publication;
      return SIPUA_OK;
    }
  }
  *out = nullptr;
  return SIPUA_NOTFOUND;
}

int _sipua_pub_find_by_tid(sipua_pub** out, int tid) {
  for (sipua_pub* publication = sipua_ctx.publications; publication != nullptr; publication = publication->next) {
    if (publication->last_tr != nullptr && publication->last_tr->transactionid == tid) {
      *out = publication;
      return SIPUA_OK;
    }
  }
  *out = nullptr;
  return SIPUA_NOTFOUND;
}

int _sipua_pub_update(sipua_pub** out, osip_transaction_t* transaction, osip_message_t* answer) {
  *out = nullptr;
  for (sipua_pub* publication = sipua_ctx.publications; publication != nullptr; publication = publication->next) {
    // Only the latest PUBLISH counts: an answer to one that has since been replaced matches no
    // record and ends in SIPUA_NOTFOUND.
    if (publication->last_tr != transaction) continue;
    *out = publication;
    if (answer != nullptr && MSG_IS_STATUS_2XX(answer)) {
      // A 2xx without SIP-ETag leaves the old tag in place.
      if (const char* tag = header_value(answer, "sip-etag")) set_entity_tag(publication, tag);
    } else if (answer != nullptr && forgets_entity_tag(answer->status_code) && carried_entity_tag(transaction)) {
      set_entity_tag(publication, nullptr);
    }
    return SIPUA_OK;
  }
  return SIPUA_NOTFOUND;
}

void pub_answered(sipua_pub* publication, osip_message_t* answer) {
  const char* expires = header_value(answer, "expires");
  int granted = expires != nullptr ? atoi(expires) : 0;
  // The period is only ever lowered. A missing or zero Expires counts as no grant and changes
  // nothing.
  if (granted > 0 && period_for_grant(granted) < publication->period) publication->period = period_for_grant(granted);
  publication->retry = 0;
}

void sipua_release_terminated_publications() {
  time_t now = sipua_now_seconds();
  for (sipua_pub *publication = sipua_ctx.publications, *next = nullptr; publication != nullptr; publication = next) {
    // The successor is read first because the record may be freed below.
    next = publication->next;
    if (!finished_publication(publication, now)) continue;
    unlink(sipua_ctx.publications, publication);
    _sipua_pub_free(publication);
  }
}

void free_publications() {
  // Unlinking moves the head on, so the loop takes the first record until the list is empty.
  while (sipua_pub* publication = sipua_ctx.publications) {
    unlink(sipua_ctx.publications, publication);
    _sipua_pub_free(publication);
  }
}

}  // namespace sipua
