// Registration records: creation with an id and a line tag, release, lookup.
#include "register/registration.h"

#include <netinet/in.h>
#include <openssl/evp.h>

#include <string>

#include "auth/auth.h"
#include "auth/authorization.h"
#include "core/sipua_internal.h"
#include "request/request_common.h"
#include "transaction/release_list.h"

namespace sipua {

namespace {

constexpr int kLastRegistrationId = 1000000;
constexpr int kDefaultPeriod = 3600;

// Holds the id handed out last, so the first record gets 1 and a freed id is not handed out again
// before the counter wraps.
int last_rid = 0;

// After a wrap, ids of registrations still listed are passed over.
int next_free_rid() EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  // The counter moves on before each lookup, so 0 is not handed out; sipua_reg_find_id refuses it.
  // If ids 1 and 2 are still listed after a wrap, the result is 3.
  for (;;) {
    if (last_rid > kLastRegistrationId) last_rid = 0;
    ++last_rid;
    if (sipua_reg_find(last_rid) == nullptr) return last_rid;
  }
}

// Neither rid nor contact enters the digest, so two records with the same aor and registrar get
// the same tag while the local addresses stay the same. Both texts must be non-null here.
void compute_line_tag(sipua_reg* registration) {
  char local[128] = "";
  sipua_guess_localip(AF_INET, local, sizeof local);
  transport_contact own = current_transport_contact();
  std::string text =
      std::string(registration->aor) + ":" + registration->registrar + ":" + local + ":" + own.address + ":" + own.port;
  unsigned char digest[16];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
  char hex[33];
  CvtHex(digest, hex);
  copy_text(registration->line, hex);
}

}  // namespace

int sipua_reg_init(sipua_reg** out, const char* from, const char* registrar, const char* contact) {
  *out = nullptr;
  auto* registration = static_cast<sipua_reg*>(osip_malloc(sizeof(sipua_reg)));
  if (registration == nullptr) return SIPUA_NOMEM;
  *registration = sipua_reg{};
  registration->rid = next_free_rid();
  registration->reg_period = kDefaultPeriod;
  registration->aor = osip_strdup(from);
  registration->registrar = osip_strdup(registrar);
  registration->contact = contact != nullptr ? osip_strdup(contact) : nullptr;
  // The record was zeroed before the copies were made, so sipua_reg_free can take a partly filled
  // one: last_tr is null, and so is each text that failed. A null contact from the caller is no
  // failure.
  if (registration->aor == nullptr || registration->registrar == nullptr ||
      (contact != nullptr && registration->contact == nullptr)) {
    sipua_reg_free(registration);
    return SIPUA_NOMEM;
  }
  compute_line_tag(registration);
  *out = registration;
  return SIPUA_OK;
}

void sipua_reg_free(sipua_reg* registration) {
  osip_free(registration->aor);
  osip_free(registration->registrar);
  osip_free(registration->contact);
  forget_min_expire(registration->rid);
  // The Call-ID is read before release_later takes the transaction over. One that is still running
  // can finish on the release list, where it stays until it terminates or is older than 180 s.
  if (osip_transaction_t* last = registration->last_tr) {
    std::string call_id = last->orig_request != nullptr ? call_id_text(last->orig_request) : "";
    if (!call_id.empty()) _sipua_delete_nonce(call_id.c_str());
    SIPUA_TRACE(trace_info, transaction_terminated(last) ? "Release a terminated transaction\n"
                                                         : "Release a non-terminated transaction\n");
    release_later(last);
  }
  osip_free(registration);
}

int _sipua_reg_find(sipua_reg** out, const osip_transaction_t* transaction) {
  *out = nullptr;
  // A null transaction would otherwise match the first registration without a REGISTER, whose
  // last_tr is null too.
  if (transaction == nullptr) return SIPUA_BADPARAMETER;
  for (sipua_reg* registration = sipua_ctx.registrations; registration != nullptr; registration = registration->next) {
    if (registration->last_tr == transaction) {
      *out = registration;
      return SIPUA_OK;
    }
  }
  return SIPUA_NOTFOUND;
}

sipua_reg* sipua_reg_find(int rid) {
  for (sipua_reg* registration = sipua_ctx.registrations; registration != nullptr; registration = registration->next) {
    if (registration->rid == rid) return registration;
  }
  return nullptr;
}

int sipua_reg_find_id(sipua_reg** registration, int rid) {
  global_lock.assert_held();
  *registration = nullptr;
  if (rid <= 0) return SIPUA_BADPARAMETER;
  *registration = sipua_reg_find(rid);
  return *registration != nullptr ? SIPUA_OK : SIPUA_NOTFOUND;
}

int sipua_reg_set_period(int rid, int period) {
  sipua_reg* registration = nullptr;
  int found = sipua_reg_find_id(&registration, rid);
  if (found != SIPUA_OK) return found;
  // Period 0 marks the record as un-registering: the release pass then drops it once its last
  // REGISTER has a 2xx answer or is older than 60 s.
  registration->reg_period = period;
  // The event consumer waits until the next refresh it knew of; this one may come earlier.
  __sipua_wakeup_event();
  return SIPUA_OK;
}

bool register_in_flight(const sipua_reg* registration) {
  const osip_transaction_t* last = registration->last_tr;
  // The state decides, not last_response, so a REGISTER with only a provisional answer still
  // counts as in flight.
  return last != nullptr && last->state != NICT_COMPLETED && last->state != NICT_TERMINATED;
}

namespace {

bool says_true(const char* value) {
  return value != nullptr && (osip_strcasecmp(value, "true") == 0 || osip_strcasecmp(value, "\"true\"") == 0);
}

}  // namespace

bool credentials_refused(const sipua_reg* registration) {
  const osip_transaction_t* last = registration->last_tr;
  if (last == nullptr || last->orig_request == nullptr || last->last_response == nullptr) return false;
  osip_message_t* request = last->orig_request;
  osip_message_t* answer = last->last_response;
  osip_authorization_t* sent = nullptr;
  osip_www_authenticate_t* challenge = nullptr;
  if (answer->status_code == 401) {
    osip_message_get_authorization(request, 0, &sent);
    osip_message_get_www_authenticate(answer, 0, &challenge);
  } else if (answer->status_code == 407) {
    osip_message_get_proxy_authorization(request, 0, &sent);
    osip_message_get_proxy_authenticate(answer, 0, &challenge);
  }
  // A first challenge answers a REGISTER without credentials and is no refusal. Status codes other
  // than 401 and 407 also end here, as `sent` stays null.
  if (sent == nullptr) return false;
  // With credentials sent, a 401 with stale=true gives false, since only the nonce was too old;
  // stale=false, no stale parameter or no challenge gives true.
  return challenge == nullptr || !says_true(osip_www_authenticate_get_stale(challenge));
}

}  // namespace sipua
