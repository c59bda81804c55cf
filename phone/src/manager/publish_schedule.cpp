// When the next PUBLISH of an account goes.
#include "manager/publish_schedule.h"

#include <cstdlib>

namespace phone {

std::optional<std::chrono::seconds> next_publish_delay(const char* expires) {
  if (expires == nullptr) return std::nullopt;
  const long value = std::strtol(expires, nullptr, 10);
  if (value <= 1) return std::nullopt;
  return std::chrono::seconds(value - value / 10);
}

}  // namespace phone
