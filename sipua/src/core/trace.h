// Trace lines of the stack, through libosip2's trace function so the application's sink gets them.
#pragma once

#include <cstdlib>
#include <cstring>

#include <osipparser2/osip_port.h>

// Levels: 1 bug, 2 error, 3 warning, 4 information, 5 and 6 detail.
#define SIPUA_TRACE(level, ...) \
  osip_trace(__FILE_NAME__, __LINE__, static_cast<osip_trace_level_t>(level), nullptr, __VA_ARGS__)
