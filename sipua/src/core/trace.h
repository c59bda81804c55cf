// Trace lines of the stack, through libosip2's trace function so the application's sink gets them.
// Lock: not needed; any thread.
#pragma once

#include <osipparser2/osip_port.h>

#include <cstdlib>
#include <cstring>

namespace sipua {

// libosip2's levels under the names the stack uses; the application's sink filters on them.
enum trace_level : int {
  trace_bug = TRACE_LEVEL1,
  trace_error = TRACE_LEVEL2,
  trace_warning = TRACE_LEVEL3,
  trace_info = TRACE_LEVEL4,
  trace_detail = TRACE_LEVEL5,
  trace_detail_more = TRACE_LEVEL6,  // one line per transaction callback
};

}  // namespace sipua

#define SIPUA_TRACE(level, ...) \
  osip_trace(__FILE_NAME__, __LINE__, static_cast<osip_trace_level_t>(level), nullptr, __VA_ARGS__)
