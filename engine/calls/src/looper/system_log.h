// Short English lines of the call engine to the system log.
#pragma once

#include <syslog.h>

#include <cstdarg>

namespace engine {

__attribute__((format(printf, 1, 2))) inline void system_log(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  vsyslog(LOG_NOTICE, format, arguments);
  va_end(arguments);
}

}  // namespace engine
