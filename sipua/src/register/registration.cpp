// Registration records and their lookup.
#include "register/registration.h"

#include "core/sipua_internal.h"

namespace sipua {

void sipua_reg_free(sipua_reg* registration) {
  osip_free(registration->aor);
  osip_free(registration->registrar);
  osip_free(registration->contact);
  if (registration->last_tr != nullptr) {
    __sipua_delete_jinfo(registration->last_tr);
    osip_list_add(&sipua_ctx.transactions, registration->last_tr, 0);
  }
  osip_free(registration);
}

int _sipua_reg_find(sipua_reg** out, const osip_transaction_t* transaction) {
  *out = nullptr;
  if (transaction == nullptr) return SIPUA_BADPARAMETER;
  for (sipua_reg* registration = sipua_ctx.registrations; registration != nullptr; registration = registration->next) {
    if (registration->last_tr == transaction) {
      *out = registration;
      return SIPUA_OK;
    }
  }
  return SIPUA_NOTFOUND;
}

}  // namespace sipua
