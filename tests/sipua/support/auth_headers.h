// Challenge and Authorization headers owned by tests.
#pragma once

#include <osipparser2/headers/osip_authorization.h>
#include <osipparser2/headers/osip_www_authenticate.h>

#include <memory>
#include <string>

namespace sipua_test {

struct challenge_deleter {
  void operator()(osip_www_authenticate_t* header) const { osip_www_authenticate_free(header); }
};
using challenge_ptr = std::unique_ptr<osip_www_authenticate_t, challenge_deleter>;

struct authorization_deleter {
  void operator()(osip_authorization_t* header) const { osip_authorization_free(header); }
};
using authorization_ptr = std::unique_ptr<osip_authorization_t, authorization_deleter>;

// A WWW-Authenticate (or Proxy-Authenticate) value such as `Digest realm="r", nonce="n"`; null when libosip2
// does not parse it.
inline challenge_ptr challenge_from(const std::string& value) {
  osip_www_authenticate_t* header = nullptr;
  if (osip_www_authenticate_init(&header) != 0) return nullptr;
  challenge_ptr owned(header);
  if (osip_www_authenticate_parse(header, value.c_str()) != 0) return nullptr;
  return owned;
}

}  // namespace sipua_test
