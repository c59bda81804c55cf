// Challenge and Authorization headers owned by tests.
#pragma once

#include <string>

#include "core/osip.h"

namespace sipua_test {

using challenge_ptr = sipua::osip_owned<osip_www_authenticate_t, &osip_www_authenticate_free>;
using sipua::authorization_ptr;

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
