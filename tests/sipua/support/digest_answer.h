// Digest answers put into a request by a test, as the credentials step would: for tests that resend a request to a
// real registrar themselves. Call with the stack's global lock held; the request keeps the headers it is given.
#pragma once

#include <string>

#include "core/osip.h"

namespace sipua_test {

// Removes every Authorization header of the request.
void drop_authorizations(osip_message_t* request);

// Adds an Authorization answering `challenge` as `user` with `password`, for the request's method and Request-URI,
// with the given client nonce and nonce count; 0, -103 when the Request-URI cannot be printed, or the header
// builder's error.
int add_authorization(osip_message_t* request, osip_www_authenticate_t* challenge, const char* user,
                      const char* password, const char* cnonce, int nonce_count);

// Replaces the request's Authorization headers with one answering `challenge` under a new client nonce and nonce
// count 1; 0, -102 when no client nonce could be drawn, or add_authorization's error.
int answer_challenge(osip_message_t* request, osip_www_authenticate_t* challenge, const char* user,
                     const char* password);

}  // namespace sipua_test
