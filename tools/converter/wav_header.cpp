// The RIFF/WAVE header fields, written byte by byte so that the host's byte order does not matter.
#include "wav_header.h"

#include <cstring>
#include <limits>

namespace converter {
namespace {

// Checks that the frame count fits the 32-bit size fields, then fills a fixed array field by field
// at set offsets, with every number going through the little-endian writers.
constexpr std::uint16_t kBitsPerSample = 16;
constexpr std::uint16_t kPcmFormat = 1;
constexpr std::uint32_t kFmtChunkSize = 16;

// Low half first: 32000 is 0x00007D00 and becomes the bytes 00 7D 00 00.
void put_le32(std::uint8_t* out, std::uint32_t value) {
  put_le16(out, static_cast<std::uint16_t>(value & 0xFFFF));
  put_le16(out + 2, static_cast<std::uint16_t>(value >> 16));
}

}  // namespace

std::optional<std::array<std::uint8_t, kWavHeaderSize>> wav_header(std::uint64_t frames, std::uint16_t channels,
                                                                   std::uint32_t rate) {
  const std::uint32_t block_align = channels * (kBitsPerSample / 8);
  constexpr std::uint64_t kLargestRiff = std::numeric_limits<std::uint32_t>::max();
  // Dividing the limit avoids overflow in frames * block_align. For stereo, (4294967295 - 36) / 4
  // allows up to 1073741814 frames, and the narrowing below then loses nothing.
  if (frames > (kLargestRiff - (kWavHeaderSize - 8)) / block_align) {
    return std::nullopt;
  }
  const auto data_size = static_cast<std::uint32_t>(frames * block_align);
  std::array<std::uint8_t, kWavHeaderSize> header{};
  std::uint8_t* at = header.data();
  // The chunk tags are four bytes each, not texts.
  // NOLINTBEGIN(bugprone-not-null-terminated-result)
  std::memcpy(at, "RIFF", 4);
  // The RIFF size leaves out its own tag and size field, hence 36 plus the data: 10000 stereo
  // frames give 40036.
  put_le32(at + 4, static_cast<std::uint32_t>(kWavHeaderSize - 8) + data_size);
  std::memcpy(at + 8, "WAVEfmt ", 8);
  put_le32(at + 16, kFmtChunkSize);
  put_le16(at + 20, kPcmFormat);
  put_le16(at + 22, channels);
  put_le32(at + 24, rate);
  // Bytes per second: 8000 * 4 = 32000 for stereo.
  put_le32(at + 28, rate * block_align);
  put_le16(at + 32, static_cast<std::uint16_t>(block_align));
  put_le16(at + 34, kBitsPerSample);
  std::memcpy(at + 36, "data", 4);
  // NOLINTEND(bugprone-not-null-terminated-result)
  put_le32(at + 40, data_size);
  return header;
}

}  // namespace converter
