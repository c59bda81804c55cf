// libosip2's transaction layer; its headers need the time types declared first.
//
// Lock: the helpers here work on messages the caller owns and need none.
#pragma once

#include <netdb.h>
#include <osip2/osip.h>
#include <osip2/osip_condv.h>
#include <osip2/osip_fifo.h>
#include <osipparser2/sdp_message.h>
#include <sys/time.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "common/osip_list_range.h"

namespace sipua {

// Frees a libosip2 handle with the library's own free function.
template <auto Free>
struct osip_deleter {
  template <typename Handle>
  void operator()(Handle* handle) const {
    Free(handle);
  }
};
template <typename Handle, auto Free>
using osip_owned = std::unique_ptr<Handle, osip_deleter<Free>>;

// Handles owned here, freed unless handed out with release() at the point libosip2 or a record takes them over.
using message_ptr = osip_owned<osip_message_t, &osip_message_free>;
// From, To, Contact, Route and Record-Route share one record.
using from_ptr = osip_owned<osip_from_t, &osip_from_free>;
using via_ptr = osip_owned<osip_via_t, &osip_via_free>;
using uri_ptr = osip_owned<osip_uri_t, &osip_uri_free>;
using authorization_ptr = osip_owned<osip_authorization_t, &osip_authorization_free>;
using sdp_ptr = osip_owned<sdp_message_t, &sdp_message_free>;

struct text_deleter {
  void operator()(char* text) const { osip_free(text); }
};
// A string from libosip2's allocator.
using text_ptr = std::unique_ptr<char, text_deleter>;

// A whole copy of `source` into `*out`: SIPUA_OK, or libosip2's error or SIPUA_NOMEM with *out null. libosip2's own
// copy reports success with pieces it could not allocate left out; such a copy is freed here. The caller owns *out.
int clone_message(const osip_message_t* source, message_ptr* out);

// A named header parameter ("tag", "rport", ...) or null, the name matched without case. A copy that ran out of
// memory inside libosip2 can hold a parameter without a name, which libosip2's own lookup would read.
inline osip_generic_param_t* find_param(osip_list_t* params, const char* name) {
  for (osip_generic_param_t* param : elements_of<osip_generic_param_t>(params))
    if (param->gname != nullptr && osip_strcasecmp(param->gname, name) == 0) return param;
  return nullptr;
}

}  // namespace sipua
