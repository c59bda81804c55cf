// The nonce-cache record kept in the stack context: the last challenge per Call-ID and realm.
#pragma once

#include <osipparser2/headers/osip_www_authenticate.h>

namespace sipua {

inline constexpr int MAX_SIPUA_HTTP_AUTH = 100;
// Lower-case hexadecimal digits of a client nonce, without the terminating zero.
inline constexpr int kClientNonceDigits = 8;

// Free while call_id is null. The entry owns call_id and challenge (osip_free, osip_www_authenticate_free).
struct sipua_nonce_entry {
  char* call_id;                        // the whole Call-ID of the challenged request
  osip_www_authenticate_t* challenge;   // WWW-Authenticate or Proxy-Authenticate, by answer_code
  char cnonce[kClientNonceDigits + 1];  // drawn afresh for each challenge stored
  int nonce_count;                      // last count used with this challenge; 1 when stored
  int answer_code;                      // 401: answer with Authorization; 407: with Proxy-Authorization
};

}  // namespace sipua
