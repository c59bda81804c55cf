// Copies of sent requests made ready for their next attempt.
#include "request/resend_copy.h"

#include <cstdio>

#include "auth/authorization.h"
#include "core/sipua_internal.h"

namespace sipua {

void remove_credentials(osip_message_t* request) {
  while (auto* header = static_cast<osip_authorization_t*>(osip_list_get(&request->authorizations, 0))) {
    osip_list_remove(&request->authorizations, 0);
    osip_authorization_free(header);
  }
  while (auto* header = static_cast<osip_proxy_authorization_t*>(osip_list_get(&request->proxy_authorizations, 0))) {
    osip_list_remove(&request->proxy_authorizations, 0);
    osip_proxy_authorization_free(header);
  }
}

int raise_cseq(osip_message_t* request) { return set_cseq_number(request, osip_atoi(request->cseq->number) + 1); }

int set_cseq_number(osip_message_t* request, int value) {
  char number[16];
  std::snprintf(number, sizeof number, "%i", value);
  char* text = osip_strdup(number);
  if (text == nullptr) return SIPUA_NOMEM;
  osip_free(request->cseq->number);
  request->cseq->number = text;
  return SIPUA_OK;
}

int prepare_copy_for_resend(osip_message_t* copy) {
  remove_credentials(copy);
  int result = raise_cseq(copy);
  if (result == 0) result = sipua_update_top_via(copy);
  return result;
}

}  // namespace sipua
