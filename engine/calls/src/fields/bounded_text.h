// Appending to NUL-terminated texts in fixed buffers without ever passing their end. The buffers stay the caller's.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace engine {

// Appends the whole text when it fits with the terminator; false (buffer unchanged) otherwise.
inline bool append_whole(char* buffer, std::size_t size, std::string_view text) {
  std::size_t used = std::strlen(buffer);
  if (used + text.size() + 1 > size) return false;
  std::memcpy(buffer + used, text.data(), text.size());
  buffer[used + text.size()] = '\0';
  return true;
}

// Appends as much of the text as fits with the terminator.
inline void append_cut(char* buffer, std::size_t size, std::string_view text) {
  std::size_t used = std::strlen(buffer);
  if (used + 1 >= size) return;
  std::size_t length = text.size() < size - used - 1 ? text.size() : size - used - 1;
  std::memcpy(buffer + used, text.data(), length);
  buffer[used + length] = '\0';
}

}  // namespace engine
