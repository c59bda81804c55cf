// Copies texts into fixed-width, NUL-terminated char fields, shared by the stack and the engine.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace tvx {

// Cuts the text at width-1 characters and always terminates; a width of 0 leaves the field untouched. Lock: none.
inline void copy_text(char* field, std::size_t width, std::string_view text) {
  if (width == 0) return;
  std::size_t length = text.size() < width - 1 ? text.size() : width - 1;
  if (length > 0) std::memcpy(field, text.data(), length);
  field[length] = '\0';
}

// As above; null stores the empty text, and no more than width-1 characters of the text are read.
inline void copy_text(char* field, std::size_t width, const char* text) {
  std::size_t length = text != nullptr && width > 0 ? strnlen(text, width - 1) : 0;
  copy_text(field, width, std::string_view(text != nullptr ? text : "", length));
}

template <std::size_t N>
void copy_text(char (&field)[N], std::string_view text) {
  copy_text(field, N, text);
}

template <std::size_t N>
void copy_text(char (&field)[N], const char* text) {
  copy_text(field, N, text);
}

}  // namespace tvx
