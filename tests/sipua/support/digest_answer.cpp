/*
 * Answers a digest challenge inside a request the test already holds: old Authorization headers
 * are freed, a client nonce is drawn, and a header built by the stack's own code is appended. A
 * test that needs a chosen client nonce or count calls the adding step directly.
 */
#include "support/digest_answer.h"

#include "auth/auth.h"

namespace sipua_test {

void drop_authorizations(osip_message_t* request) {
  osip_list_special_free(&request->authorizations,
                         [](void* header) { osip_authorization_free(static_cast<osip_authorization_t*>(header)); });
}

int add_authorization(osip_message_t* request, osip_www_authenticate_t* challenge, const char* user,
                      const char* password, const char* cnonce, int nonce_count) {
  char* uri = nullptr;
  // The printed URI is a libosip2 allocation, released below whether or not the header was built.
  if (osip_uri_to_str(request->req_uri, &uri) != 0) return -103;
  osip_authorization_t* header = nullptr;
  const int result = sipua::__sipua_create_authorization_header(challenge, uri, user, password, nullptr, &header,
                                                                request->sip_method, cnonce, nonce_count);
  osip_free(uri);
  // Position -1 appends, and the list then owns the header.
  if (result == 0) osip_list_add(&request->authorizations, header, -1);
  return result;
}

int answer_challenge(osip_message_t* request, osip_www_authenticate_t* challenge, const char* user,
                     const char* password) {
  // Dropped first, so the headers are gone even when a later step fails.
  drop_authorizations(request);
  char cnonce[sipua::kClientNonceDigits + 1];
  if (sipua::new_client_nonce(cnonce) != 0) return -102;
  return add_authorization(request, challenge, user, password, cnonce, 1);
}

}  // namespace sipua_test
