// Copies texts into the fixed fields of the presence tables.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace engine {

// Cuts the text at the field size less one and terminates it; null stores the empty text.
template <std::size_t N>
void copy_text(char (&field)[N], std::string_view text) {
  std::size_t length = text.size() < N - 1 ? text.size() : N - 1;
  std::memcpy(field, text.data(), length);
  field[length] = '\0';
}

template <std::size_t N>
void copy_text(char (&field)[N], const char* text) {
  copy_text(field, text != nullptr ? std::string_view(text) : std::string_view());
}

}  // namespace engine
