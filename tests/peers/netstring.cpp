/*
 * Frames payloads as netstrings and takes them back out of a receive buffer, which the caller
 * extends until a frame is complete.
 */
#include "peers/netstring.h"

#include <cctype>
#include <stdexcept>

namespace peers {
namespace {

// Longer than any message baresip sends; guards against reading a garbled length.
constexpr size_t kLongestPayload = 1 << 20;

[[noreturn]] void malformed(const std::string& buffer) {
  throw std::runtime_error("not a netstring: " + buffer.substr(0, 40));
}

}  // namespace

std::string netstring(std::string_view payload) {
  return std::to_string(payload.size()) + ":" + std::string(payload) + ",";
}

std::optional<std::string> take_netstring(std::string& buffer) {
  size_t length = 0;
  size_t colon = 0;
  for (; colon < buffer.size() && buffer[colon] != ':'; ++colon) {
    if (!std::isdigit(static_cast<unsigned char>(buffer[colon]))) malformed(buffer);
    length = length * 10 + static_cast<size_t>(buffer[colon] - '0');
    // Checked after each digit, so a long run of digits is rejected before the length can
    // overflow.
    if (length > kLongestPayload) malformed(buffer);
  }
  if (colon == buffer.size()) return std::nullopt;
  if (colon == 0) malformed(buffer);
  // For "5:hello," the colon is at 1 and the comma at 7, so 8 bytes are needed.
  const size_t comma = colon + 1 + length;
  if (buffer.size() <= comma) return std::nullopt;
  if (buffer[comma] != ',') malformed(buffer);
  auto payload = buffer.substr(colon + 1, length);
  buffer.erase(0, comma + 1);
  return payload;
}

}  // namespace peers
