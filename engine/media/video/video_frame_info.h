// The encoded-frame record passed whole through the video pipes inside the process, and the picture formats.
#pragma once

#include <cstddef>
#include <cstdint>

// Eight 32-bit host-order words and the data pointer: 36 bytes where pointers are 32 bits, 40 on 64-bit hosts.
struct VideoFrameInfo {
  std::uint32_t magic;          // kVideoFrameMagic; a record with another value is dropped
  std::uint32_t frame_number;   // counts the encoded frames; the video RTP timestamp is derived from it
  std::uint32_t participant;    // index of the participant slot the record belongs to
  std::uint32_t key_or_marker;  // H.263: 1 intra-coded, 2 inter-coded; H.264: 1 on the last NAL unit of a frame
  std::uint32_t width;
  std::uint32_t height;
  std::uint32_t codec;   // a VideoFrameCodec
  std::uint32_t length;  // bytes at data
  std::uint8_t* data;    // encoded bytes from std::malloc, owned by whoever holds the record; freed with std::free
};

inline constexpr std::uint32_t kVideoFrameMagic = 0xab12884c;
inline constexpr int kVideoFrameInfoSize = static_cast<int>(sizeof(VideoFrameInfo));
static_assert(offsetof(VideoFrameInfo, data) == 32);

enum VideoFrameCodec : std::uint32_t { kVideoCodecH263 = 1, kVideoCodecH264 = 2, kVideoCodecH263Plus = 3 };
// H.263 key flag values.
inline constexpr std::uint32_t kH263IntraFrame = 1;
inline constexpr std::uint32_t kH263InterFrame = 2;

enum VardexVideoFormat : int { kVideoFormatQCIF = 0, kVideoFormatCIF = 1, kVideoFormat4CIF = 2 };

// Picture width and height of a VardexVideoFormat; 0 for any other value.
constexpr int GetVideoWidthForFormat(int format) {
  switch (format) {
    case kVideoFormatQCIF:
      return 176;
    case kVideoFormatCIF:
      return 352;
    case kVideoFormat4CIF:
      return 704;
    default:
      return 0;
  }
}
constexpr int GetVideoHeightForFormat(int format) {
  switch (format) {
    case kVideoFormatQCIF:
      return 144;
    case kVideoFormatCIF:
      return 288;
    case kVideoFormat4CIF:
      return 576;
    default:
      return 0;
  }
}
