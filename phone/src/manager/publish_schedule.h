// When the next PUBLISH of an account goes after its last one was answered.
#pragma once

#include <chrono>
#include <optional>

namespace phone {

// The application's own event of an answered PUBLISH, made by the event thread.
inline constexpr int kPublishAnswered = 54;

// A tenth before the publication's Expires (the decimal text) runs out; none for a value of 1 or less or none.
std::optional<std::chrono::seconds> next_publish_delay(const char* expires);

}  // namespace phone
