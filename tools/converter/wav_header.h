// The header of the recordings' WAV files: 16-bit PCM, little-endian, as the converter writes it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace converter {

inline constexpr std::size_t kWavHeaderSize = 44;

// The canonical 44-byte RIFF header (a "fmt " chunk of 16 bytes, then the "data" chunk) for `frames` frames of
// `channels` 16-bit samples at `rate` Hz; none when the data would not fit the header's 32-bit sizes.
std::optional<std::array<std::uint8_t, kWavHeaderSize>> wav_header(std::uint64_t frames, std::uint16_t channels,
                                                                   std::uint32_t rate);

// Writes `value` as two little-endian bytes at `out`.
inline void put_le16(std::uint8_t* out, std::uint16_t value) {
  out[0] = static_cast<std::uint8_t>(value & 0xFF);
  out[1] = static_cast<std::uint8_t>(value >> 8);
}

}  // namespace converter
