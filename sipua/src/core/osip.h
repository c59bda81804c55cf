// libosip2's transaction layer; its headers need the time types declared first.
//
// Lock: the helpers here work on messages the caller owns and need none.
#pragma once

#include <netdb.h>
#include <osip2/osip.h>
#include <osip2/osip_condv.h>
#include <osip2/osip_fifo.h>
#include <sys/time.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "common/osip_list_range.h"

namespace sipua {

struct message_deleter {
  void operator()(osip_message_t* message) const { osip_message_free(message); }
};
// A message owned here, freed unless handed out with release().
using message_ptr = std::unique_ptr<osip_message_t, message_deleter>;

// A named header parameter ("tag", "rport", ...) or null, the name matched without case. A copy that ran out of
// memory inside libosip2 can hold a parameter without a name, which libosip2's own lookup would read.
inline osip_generic_param_t* find_param(osip_list_t* params, const char* name) {
  for (osip_generic_param_t* param : elements_of<osip_generic_param_t>(params))
    if (param->gname != nullptr && osip_strcasecmp(param->gname, name) == 0) return param;
  return nullptr;
}

}  // namespace sipua
