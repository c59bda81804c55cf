// Copies of the headers of a libosip2 list, appended to another list.
//
// Lock: not needed; both lists belong to messages or records the caller holds.
#pragma once

#include <osipparser2/osip_list.h>

#include "common/osip_list_range.h"
#include "sipua/sipua.h"

namespace sipua {

enum class copy_placement { at_end, in_front };

// Adds a copy of every header of `from` after the first `skip` to `to`: at its end in order, or each in front
// (reversing the order). Stops at the first failure: SIPUA_OK, the clone's error, or SIPUA_NOMEM when the list
// cannot grow (that copy is freed; the copies made before stay in `to`, which the caller frees with its message or
// record).
template <typename Header>
int append_copies(const osip_list_t* from, osip_list_t* to, int (*clone)(const Header*, Header**),
                  void (*free_header)(Header*), copy_placement placement = copy_placement::at_end, int skip = 0) {
  bool in_front = placement == copy_placement::in_front;
  for (Header* header : elements_of<Header>(from)) {
    if (skip-- > 0) continue;
    Header* copy = nullptr;
    int result = clone(header, &copy);
    if (result != 0) return result;
    if (osip_list_add(to, copy, in_front ? 0 : -1) < 0) {
      free_header(copy);
      return SIPUA_NOMEM;
    }
  }
  return SIPUA_OK;
}

}  // namespace sipua
