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

namespace sipua {

struct message_deleter {
  void operator()(osip_message_t* message) const { osip_message_free(message); }
};
// A message owned here, freed unless handed out with release().
using message_ptr = std::unique_ptr<osip_message_t, message_deleter>;

// A named header parameter ("tag", "rport", ...) or null; libosip2 takes names as non-const text.
inline osip_generic_param_t* find_param(osip_list_t* params, const char* name) {
  osip_generic_param_t* param = nullptr;
  return osip_uri_param_get_byname(params, const_cast<char*>(name), &param) == 0 ? param : nullptr;
}

}  // namespace sipua
