// G.711 segment coding: mu-law with the bias 132, A-law with its linear first segment and one's complement.
#include "engine/media/codec/g711.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace media {
namespace {

// Converts between 16-bit samples and G.711 codes by locating the segment of a magnitude and
// keeping four bits below its leading one. These inclusive segment ends serve both laws through
// val_seg and segment_code, while the decoders rebuild the middle of each quantisation step by
// arithmetic alone. The array functions map the single-sample ones over a buffer, and the Encode_
// functions check lengths first.
constexpr std::array<int, 8> kSegmentEnds = {0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF, 0x1FFF, 0x3FFF, 0x7FFF};
constexpr int kMuLawBias = 132;
constexpr int kMaxMagnitude = 32767;
constexpr std::uint8_t kSignBit = 0x80;
constexpr std::uint8_t kQuantMask = 0x0F;
constexpr int kSegmentShift = 4;
constexpr std::uint8_t kSegmentMask = 0x70;

// Codes of one segment-coded magnitude: segment in bits 4-6, the mantissa below.
std::uint8_t segment_code(int magnitude) {
  const int segment = val_seg(magnitude);
  // The shift leaves the leading one and four bits, and the mask drops the leading one. For 1132,
  // in segment 3, 1132 >> 6 is 17, which leaves 1, so the code is 0x31.
  return static_cast<std::uint8_t>((segment << kSegmentShift) | ((magnitude >> (segment + 3)) & kQuantMask));
}

using Encoder = std::uint8_t (*)(std::int16_t);

std::size_t encode_checked(Encoder encode, const std::int16_t* pcm, std::size_t in_bytes, std::uint8_t* codes,
                           std::size_t out_bytes) {
  // The output is measured against one code per two input bytes, but success reports input bytes:
  // 320 bytes of PCM write 160 codes and return 320.
  if (in_bytes == 0 || out_bytes == 0 || out_bytes < in_bytes / 2) {
    return 0;
  }
  std::transform(pcm, pcm + in_bytes / 2, codes, encode);
  return in_bytes;
}

}  // namespace

int val_seg(int magnitude) {
  const auto end = std::lower_bound(kSegmentEnds.begin(), kSegmentEnds.end(), magnitude);
  return static_cast<int>(end - kSegmentEnds.begin());
}

std::uint8_t s16_to_ulaw(std::int16_t sample) {
  const std::uint8_t mask = sample < 0 ? 0x7F : 0xFF;
  // Clamping after the bias keeps the segment at 7 or below: 32767 + 132 would fall in segment 8
  // and spill into the sign bit. The cast to int lets -32768 be negated.
  const int magnitude = std::min(std::abs(static_cast<int>(sample)) + kMuLawBias, kMaxMagnitude);
  return segment_code(magnitude) ^ mask;
}

std::int16_t ulaw_to_s16(std::uint8_t code) {
  code = static_cast<std::uint8_t>(~code);
  const int segment = (code & kSegmentMask) >> kSegmentShift;
  // Adding the bias before the shift restores the leading one and half a step. Sample 1000 is
  // coded as 0xCE; inverted, that is segment 3, mantissa 1, so (8 + 132) << 3 is 1120, and
  // removing the bias gives 988.
  const int biased = (((code & kQuantMask) << 3) + kMuLawBias) << segment;
  return static_cast<std::int16_t>((code & kSignBit) ? kMuLawBias - biased : biased - kMuLawBias);
}

std::uint8_t s16_to_alaw(std::int16_t sample) {
  // Both masks toggle the even bits; 0xD5 also sets bit 7, which marks a sample that is not
  // negative, as alaw_to_s16 expects.
  const std::uint8_t mask = sample < 0 ? 0x55 : 0xD5;
  // G.711's reference takes the one's complement of a negative sample: its decision values lie one below the
  // positive ones, and -32768 needs no clamp.
  const int magnitude = sample < 0 ? -static_cast<int>(sample) - 1 : sample;
  // Below 256 the step is 16, twice what segment_code would use for segment 0: 200 gives 12 here,
  // but 9 there.
  const std::uint8_t code = magnitude < 256 ? static_cast<std::uint8_t>(magnitude >> 4) : segment_code(magnitude);
  return code ^ mask;
}

std::int16_t alaw_to_s16(std::uint8_t code) {
  code ^= 0x55;
  const int segment = (code & kSegmentMask) >> kSegmentShift;
  int magnitude = (code & kQuantMask) << 4;
  if (segment == 0) {
    magnitude += 8;
  } else {
    // 0x108 is the leading one (256) plus half a step (8). For segment 2 and mantissa 15, (240 +
    // 264) << 1 gives 1008, the decoded value of sample 1000.
    magnitude = (magnitude + 0x108) << (segment - 1);
  }
  return static_cast<std::int16_t>((code & kSignBit) ? magnitude : -magnitude);
}

void mulaw_enc(const std::int16_t* pcm, std::size_t bytes, std::uint8_t* codes) {
  std::transform(pcm, pcm + bytes / 2, codes, s16_to_ulaw);
}

void alaw_enc(const std::int16_t* pcm, std::size_t bytes, std::uint8_t* codes) {
  std::transform(pcm, pcm + bytes / 2, codes, s16_to_alaw);
}

void mulaw_dec(const std::uint8_t* codes, std::size_t count, std::int16_t* pcm) {
  std::transform(codes, codes + count, pcm, ulaw_to_s16);
}

void alaw_dec(const std::uint8_t* codes, std::size_t count, std::int16_t* pcm) {
  std::transform(codes, codes + count, pcm, alaw_to_s16);
}

std::size_t Encode_PCMU(const std::int16_t* pcm, std::size_t in_bytes, std::uint8_t* codes, std::size_t out_bytes) {
  return encode_checked(s16_to_ulaw, pcm, in_bytes, codes, out_bytes);
}

std::size_t Encode_PCMA(const std::int16_t* pcm, std::size_t in_bytes, std::uint8_t* codes, std::size_t out_bytes) {
  return encode_checked(s16_to_alaw, pcm, in_bytes, codes, out_bytes);
}

}  // namespace media
