// Feeds arbitrary WWW-Authenticate values from a server to the digest and AKA answer builders and the nonce cache.
#include <osipparser2/osip_port.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "auth/auth.h"
#include "core/sipua_internal.h"

namespace {

// The network's K and OP of 3GPP TS 35.208 test set 1, so that well-formed AKA nonces reach the answer.
const std::string kAkaSecret("\x46\x5b\x5c\xe8\xb1\x99\xb4\x9f\xaa\x5f\x0a\x2e\xe2\x38\xa6\xbc", 16);
constexpr uint8_t kOp[16] = {0xcd, 0xc2, 0x02, 0xd5, 0x12, 0x3e, 0x20, 0xf6,
                             0x2b, 0x6d, 0x67, 0x6a, 0xc7, 0x2c, 0xb3, 0x18};

// Formats every trace line, so that a wrong format argument shows under the sanitizers, and prints none.
void format_and_drop(const char* /*file*/, int /*line*/, osip_trace_level_t /*level*/, const char* format,
                     va_list arguments) {
  char text[8192];
  std::vsnprintf(text, sizeof text, format, arguments);
}

void answer(osip_www_authenticate_t* challenge, const char* secret) {
  osip_authorization_t* header = nullptr;
  if (sipua::__sipua_create_authorization_header(challenge, "sip:example.org", "alice", secret, nullptr, &header,
                                                 "REGISTER", "0a4f113b", 1) == 0)
    osip_authorization_free(header);
  osip_proxy_authorization_t* proxy_header = nullptr;
  if (sipua::__sipua_create_proxy_authorization_header(challenge, "sip:example.org", "alice", secret, nullptr,
                                                       &proxy_header, "INVITE", "0a4f113b", 2) == 0)
    osip_authorization_free(proxy_header);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  osip_trace_initialize_func(TRACE_LEVEL6, format_and_drop);
  sipua::set_milenage_op(kOp);
  if (sipua::sipua_init() != sipua::SIPUA_OK) std::abort();
  std::atexit(sipua::sipua_quit);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string value(reinterpret_cast<const char*>(data), size);
  osip_www_authenticate_t* challenge = nullptr;
  if (osip_www_authenticate_init(&challenge) != 0) return 0;
  if (osip_www_authenticate_parse(challenge, value.c_str()) == 0) {
    answer(challenge, "Circle Of Life");
    answer(challenge, kAkaSecret.c_str());
    // A few Call-IDs, so that the cache both fills and replaces.
    const std::string call_id = "fuzz-" + std::to_string(size % 7);
    sipua::_sipua_store_nonce(call_id.c_str(), challenge, size % 2 ? 401 : 407);
    if (size % 5 == 0) sipua::_sipua_delete_nonce(call_id.c_str());
  }
  osip_www_authenticate_free(challenge);
  return 0;
}
