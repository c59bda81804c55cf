// Registrations as the application drives them: create, build the next REGISTER, send, remove.
#include <cstdio>

#include "auth/authorization.h"
#include "call/call_api.h"
#include "core/linked_records.h"
#include "core/sipua_internal.h"
#include "register/registration.h"
#include "request/request_builders.h"
#include "request/resend_copy.h"

namespace sipua {

namespace {

// Drives a registration from its first REGISTER through refreshes to its removal. Building picks
// one of two ways: a fresh request when the record has no last_tr, or a copy of the last REGISTER
// when it has one. Sending sets last_tr, and while that transaction is in flight neither building
// nor sending goes on. The period is stored in the record before building, because the builders
// read it from there. All calls need the global lock.
constexpr int kMinPeriod = 100;
constexpr int kMaxPeriod = 3600;

// Used for later REGISTERs. 0 means un-REGISTER and stays 0; otherwise 50 becomes 100, 7200
// becomes 3600, and a negative value becomes 100.
int clamp_period(int expires) {
  if (expires == 0) return 0;
  if (expires < kMinPeriod) return kMinPeriod;
  return expires > kMaxPeriod ? kMaxPeriod : expires;
}

// For the first REGISTER there is no upper limit: 7200 stays 7200 and 50 becomes 100, while a
// negative value counts as 0.
int initial_period(int expires) {
  if (expires <= 0) return 0;
  return expires < kMinPeriod ? kMinPeriod : expires;
}

void remove_same_binding(const char* from, const char* registrar) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  for (sipua_reg *registration = sipua_ctx.registrations, *next = nullptr; registration != nullptr;
       registration = next) {
    next = registration->next;
    // Both texts must match exactly, including case.
    if (std::strcmp(registration->aor, from) != 0 || std::strcmp(registration->registrar, registrar) != 0) continue;
    unlink(sipua_ctx.registrations, registration);
    sipua_reg_free(registration);
    return;
  }
}

int set_expires(osip_message_t* request, int value) {
  osip_header_t* expires = nullptr;
  // A request without Expires is left as it is, and that is no error.
  if (osip_message_get_expires(request, 0, &expires) < 0 || expires == nullptr) return SIPUA_OK;
  char text[16];
  std::snprintf(text, sizeof text, "%i", value);
  // The new text is copied before the old one is freed, so the header stays intact when memory
  // runs out.
  char* copy = osip_strdup(text);
  if (copy == nullptr) return SIPUA_NOMEM;
  osip_free(expires->hvalue);
  expires->hvalue = copy;
  return SIPUA_OK;
}

int expires_for_refresh(const sipua_reg* registration) {
  int override_value = _sipua_min_expire_for(registration->rid);
  // The override applies only to a live registration: with period 3600 and override 600 the
  // request carries 600, but with period 0 it carries 0, so an un-REGISTER stays one.
  return registration->reg_period > 0 && override_value != 0 ? override_value : registration->reg_period;
}

// The last REGISTER leaves for the release list; the copy keeps its Call-ID, tags, Contact and Via address.
int build_refresh(sipua_reg* registration, osip_message_t** out) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  osip_transaction_t* last = registration->last_tr;
  message_ptr copy;
  // Request and answer are both cloned before the record is touched, so a failed clone leaves the
  // registration with its last transaction.
  int result = clone_message(last->orig_request, &copy);
  if (result != 0) return result;
  message_ptr answer;
  if (last->last_response != nullptr) {
    result = clone_message(last->last_response, &answer);
    if (result != 0) return result;
  }
  __sipua_delete_jinfo(last);
  // The record lets go of the old transaction and the context's list takes it. If a later step
  // fails, last_tr is already null and the next build generates a fresh REGISTER.
  registration->last_tr = nullptr;
  osip_list_add(&sipua_ctx.transactions, last, 0);

  result = prepare_copy_for_resend(copy.get());
  if (result == 0) result = set_expires(copy.get(), expires_for_refresh(registration));
  if (result != 0) return result;
  // Makes osip write the text anew, since the copied message was changed.
  osip_message_force_update(copy.get());
  if (answer != nullptr) {
    int status = answer->status_code;
    // Only 401 and 407 pass their answer on as a challenge; after a 200, for example, null is
    // passed. If there was no answer at all, this step is skipped.
    sipua_add_authentication_information(copy.get(), status == 401 || status == 407 ? answer.get() : nullptr);
  }
  *out = copy.release();
  return SIPUA_OK;
}

}  // namespace

int _sipua_register_build_register(sipua_reg* registration, osip_message_t** out) {
  *out = nullptr;
  if (registration == nullptr) return SIPUA_BADPARAMETER;
  if (registration->last_tr != nullptr) {
    // The copy is taken from a finished transaction only; one still in flight stays where it is.
    if (register_in_flight(registration)) return SIPUA_WRONG_STATE;
    return build_refresh(registration, out);
  }
  return generating_register(registration, out, sipua_ctx.fixed.transport_name, registration->aor,
                             registration->registrar, registration->contact, registration->reg_period);
}

int sipua_register_build_initial_register(const char* from, const char* registrar, const char* contact, int expires,
                                          osip_message_t** reg) {
  global_lock.assert_held();
  *reg = nullptr;
  if (from == nullptr || registrar == nullptr) return SIPUA_BADPARAMETER;
  // An older registration for the same address and registrar goes first, so the new one replaces
  // it. It is gone even if the steps below fail.
  remove_same_binding(from, registrar);
  sipua_reg* registration = nullptr;
  int result = sipua_reg_init(&registration, from, registrar, contact);
  if (result != 0) {
    SIPUA_TRACE(trace_error, "sipua: cannot register! ");
    return result;
  }
  link_first(sipua_ctx.registrations, registration);
  // Must be set before the build, which takes the Expires value from the record.
  registration->reg_period = initial_period(expires);
  result = _sipua_register_build_register(registration, reg);
  if (result != 0) {
    SIPUA_TRACE(trace_error, "sipua: cannot build REGISTER!\n");
    *reg = nullptr;
    return result;
  }
  // Success gives the registration id, not SIPUA_OK; the other calls here take that id.
  return registration->rid;
}

int sipua_register_build_register(int rid, int expires, osip_message_t** reg) {
  global_lock.assert_held();
  *reg = nullptr;
  if (rid <= 0) return SIPUA_BADPARAMETER;
  sipua_reg* registration = sipua_reg_find(rid);
  if (registration == nullptr) return SIPUA_NOTFOUND;
  // The caller gets no message now, but a nonzero period is kept for the next REGISTER.
  if (register_in_flight(registration)) {
    // An un-REGISTER that cannot go out leaves the period alone, so the registration stays what it is.
    if (expires != 0) registration->reg_period = clamp_period(expires);
    return SIPUA_WRONG_STATE;
  }
  // Here 0 is stored as well, so the request built next is an un-REGISTER.
  registration->reg_period = clamp_period(expires);
  int result = _sipua_register_build_register(registration, reg);
  if (result != 0) {
    SIPUA_TRACE(trace_error, "sipua: cannot build REGISTER!");
    *reg = nullptr;
  }
  return result;
}

int sipua_register_send_register(int rid, osip_message_t* reg) {
  global_lock.assert_held();
  // The message is consumed on every path, including the refusals below.
  message_ptr owned(reg);
  if (rid <= 0) return SIPUA_BADPARAMETER;
  sipua_reg* registration = sipua_reg_find(rid);
  if (registration == nullptr) return SIPUA_NOTFOUND;
  // Checked again because another REGISTER may have been sent since this one was built.
  if (register_in_flight(registration)) return SIPUA_WRONG_STATE;
  // Without a message the next REGISTER is built here from the stored period.
  if (owned == nullptr) {
    osip_message_t* built = nullptr;
    int result = _sipua_register_build_register(registration, &built);
    if (result != 0) {
      SIPUA_TRACE(trace_error, "sipua: cannot build REGISTER!");
      return result;
    }
    owned.reset(built);
  }
  osip_transaction_t* transaction = nullptr;
  int result = _sipua_transaction_init(&transaction, NICT, sipua_ctx.fixed.osip, owned.get());
  if (result != 0) return result;
  // No owner record: the callbacks find the registration through last_tr.
  registration->last_tr = transaction;
  // The application may have changed the message after it was built, so its text is written anew
  // before sending.
  osip_message_force_update(owned.get());
  queue_request(transaction, owned.release());
  return SIPUA_OK;
}

int sipua_register_remove(int rid) {
  global_lock.assert_held();
  if (rid <= 0) return SIPUA_BADPARAMETER;
  sipua_reg* registration = sipua_reg_find(rid);
  if (registration == nullptr) return SIPUA_NOTFOUND;
  // Unlinked before it is freed, so that no walk of the list meets a freed record. No un-REGISTER
  // is built here; to send one, build with expires 0 and send it first.
  unlink(sipua_ctx.registrations, registration);
  sipua_reg_free(registration);
  return SIPUA_OK;
}

}  // namespace sipua
