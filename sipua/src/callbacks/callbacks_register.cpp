// 2xx answers to REGISTER: the period follows the registrar's grant, and a binding it dropped is a failure.
#include <strings.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "callbacks/callbacks.h"
#include "common/osip_list_range.h"
#include "core/refresh_timing.h"
#include "core/sipua_internal.h"
#include "events/events_for_records.h"

namespace sipua {

namespace {

// A grant only shortens the period, to one whose refresh comes before the grant ends; 0 or less grants nothing.
void shorten_period_to(sipua_reg* registration, int granted) {
  if (granted <= 0) return;
  int period = period_for_grant(granted);
  if (period < registration->reg_period) registration->reg_period = period;
}

// The whole text as a number; false for none, for other text and for values beyond int.
bool whole_number(const char* text, int& value) {
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  errno = 0;
  long number = std::strtol(text, &end, 10);
  if (*end != '\0' || errno != 0 || number < INT_MIN || number > INT_MAX) return false;
  value = static_cast<int>(number);
  return true;
}

// The answer's Contact that carries the registration's line tag; null when there is none, or when the REGISTER
// had several Contacts of its own and the answer cannot say which binding it speaks of.
osip_contact_t* own_binding(const sipua_reg* registration, const osip_transaction_t* transaction,
                            osip_message_t* answer) {
  if (osip_list_size(&transaction->orig_request->contacts) != 1) return nullptr;
  for (osip_contact_t* contact : elements_of<osip_contact_t>(&answer->contacts)) {
    osip_generic_param_t* line = contact->url != nullptr ? find_param(&contact->url->url_params, "line") : nullptr;
    if (line != nullptr && line->gvalue != nullptr && strcasecmp(line->gvalue, registration->line) == 0) return contact;
  }
  return nullptr;
}

bool binding_expires(const osip_contact_t* contact, int& seconds) {
  osip_generic_param_t* expires = find_param(const_cast<osip_list_t*>(&contact->gen_params), "expires");
  return expires != nullptr && whole_number(expires->gvalue, seconds);
}

// A registrar that grants our own binding 0 seconds or less removed it, though we did not ask (period above 0).
bool binding_dropped(const sipua_reg* registration, const osip_transaction_t* transaction, osip_message_t* answer) {
  if (registration->reg_period == 0 || transaction->orig_request == nullptr) return false;
  const osip_contact_t* binding = own_binding(registration, transaction, answer);
  int seconds = 0;
  return binding != nullptr && binding_expires(binding, seconds) && seconds <= 0;
}

}  // namespace

int _sipua_update_expires_according_to_contact(sipua_reg* registration, osip_transaction_t* transaction,
                                               osip_message_t* answer) {
  if (registration == nullptr || transaction == nullptr || transaction->orig_request == nullptr)
    return SIPUA_BADPARAMETER;
  if (osip_list_size(&transaction->orig_request->contacts) != 1) return SIPUA_OK;
  const osip_contact_t* binding = own_binding(registration, transaction, answer);
  if (binding == nullptr) return SIPUA_NOTFOUND;
  int seconds = 0;
  if (binding_expires(binding, seconds)) shorten_period_to(registration, seconds);
  return SIPUA_OK;
}

void registration_answered(osip_transaction_t* transaction, osip_message_t* answer) {
  sipua_reg* registration = nullptr;
  if (_sipua_reg_find(&registration, transaction) != 0) return;
  if (binding_dropped(registration, transaction, answer)) {
    SIPUA_TRACE(trace_warning, "sipua: the registrar dropped the binding of a live registration (rid=%i)\n",
                registration->rid);
    rcvregister_failure(transaction);
    return;
  }
  osip_header_t* expires = nullptr;
  osip_message_get_expires(answer, 0, &expires);
  int granted = 0;
  if (expires != nullptr && whole_number(expires->hvalue, granted)) shorten_period_to(registration, granted);
  _sipua_update_expires_according_to_contact(registration, transaction, answer);
  report_event(sipua_event_init_for_reg(SIPUA_REGISTRATION_SUCCESS, registration, transaction));
  registration->retry = 0;
}

}  // namespace sipua
