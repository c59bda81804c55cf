// RFC 2833 telephone events as the mixer sends them: the packets of each of a key's five send rounds and their
// 4-byte payload. Pure constants and functions, callable from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace media {

inline constexpr int kTelephoneEventPayloadType = 101;
inline constexpr std::uint8_t kTelephoneEventVolume = 10;
inline constexpr std::uint8_t kTelephoneEventEndBit = 0x80;

struct TelephoneEventStep {
  int packets;  // sent to each participant in this round
  bool marker;
  bool end;
  std::uint16_t duration;  // in timestamp units
};

// A key occupies five send rounds, all with the timestamp of its first.
inline constexpr std::array<TelephoneEventStep, 5> kTelephoneEventSteps = {{
    {.packets = 3, .marker = true, .end = false, .duration = 0},
    {.packets = 1, .marker = false, .end = false, .duration = 160},
    {.packets = 1, .marker = false, .end = false, .duration = 320},
    {.packets = 1, .marker = false, .end = false, .duration = 480},
    {.packets = 3, .marker = false, .end = true, .duration = 640},
}};

// Event code; end bit and volume; the duration in network byte order.
constexpr std::array<std::uint8_t, 4> telephone_event_payload(std::uint8_t event, const TelephoneEventStep& step) {
  return {event, static_cast<std::uint8_t>((step.end ? kTelephoneEventEndBit : 0) | kTelephoneEventVolume),
          static_cast<std::uint8_t>(step.duration >> 8), static_cast<std::uint8_t>(step.duration & 0xFF)};
}

}  // namespace media
