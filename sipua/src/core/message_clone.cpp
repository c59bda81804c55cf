// Whole copies of libosip2 messages.
#include <cerrno>
#include <utility>

#include "core/osip.h"
#include "sipua/sipua.h"

namespace sipua {

int clone_message(const osip_message_t* source, message_ptr* out) {
  out->reset();
  // libosip2's copy goes on past an allocation that fails inside it and leaves that piece out (a copy with such a
  // hole can crash its printer); only the allocator's ENOMEM tells.
  const int caller_errno = errno;
  errno = 0;
  osip_message_t* raw = nullptr;
  int result = osip_message_clone(source, &raw);
  const bool ran_out = errno == ENOMEM;
  errno = caller_errno;
  if (result != 0) return result;
  message_ptr copy(raw);
  if (ran_out) return SIPUA_NOMEM;
  *out = std::move(copy);
  return SIPUA_OK;
}

}  // namespace sipua
