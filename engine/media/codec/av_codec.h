// libavcodec audio encoders and decoders for 8000 Hz (or 16000 Hz) mono 16-bit PCM, one packet at a time.
// Each object is one codec context, used by one thread at a time; the caller owns what open() returns.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace media {

struct AvContextDeleter {
  void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct AvFrameDeleter {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct AvPacketDeleter {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
using AvContextPtr = std::unique_ptr<AVCodecContext, AvContextDeleter>;
using AvFramePtr = std::unique_ptr<AVFrame, AvFrameDeleter>;
using AvPacketPtr = std::unique_ptr<AVPacket, AvPacketDeleter>;

// Settings given to a context before it opens; 0 leaves one to the codec.
struct AvAudioSettings {
  int sample_rate = 8000;
  std::int64_t bit_rate = 0;
  int block_align = 0;
  int bits_per_coded_sample = 0;
};

class AvAudioDecoder {
 public:
  // Null when libavcodec has no such decoder ("codec not found") or cannot open it ("could not open codec"), both
  // written to the standard error stream.
  static std::unique_ptr<AvAudioDecoder> open(AVCodecID id, const AvAudioSettings& settings);

  // Decodes one packet of at most kMaxPacketBytes; returns the samples written to `pcm`, 0 on a decoder error or when
  // they do not fit (nothing is written past `pcm`).
  std::size_t decode(std::span<const std::uint8_t> packet, std::span<std::int16_t> pcm);

  static constexpr std::size_t kMaxPacketBytes = 1024;

  // The opened parts, taken over; open() makes them.
  AvAudioDecoder(AvContextPtr context, AvFramePtr frame, AvPacketPtr packet);

 private:
  AvContextPtr context_;
  AvFramePtr frame_;
  AvPacketPtr packet_;
  // libavcodec reads a little past a packet's end: packets are copied here, padded with zeros.
  std::array<std::uint8_t, kMaxPacketBytes + AV_INPUT_BUFFER_PADDING_SIZE> padded_{};
};

class AvAudioEncoder {
 public:
  // As AvAudioDecoder::open, for an encoder taking frames of `frame_samples` samples.
  static std::unique_ptr<AvAudioEncoder> open(AVCodecID id, const AvAudioSettings& settings, int frame_samples);

  // Encodes exactly `frame_samples` samples; returns the bytes written to `payload`, 0 on an encoder error or when
  // the packet does not fit.
  std::size_t encode(std::span<const std::int16_t> pcm, std::span<std::uint8_t> payload);

  // The opened parts, taken over; open() makes them.
  AvAudioEncoder(AvContextPtr context, AvFramePtr frame, AvPacketPtr packet);

 private:
  AvContextPtr context_;
  AvFramePtr frame_;
  AvPacketPtr packet_;
};

}  // namespace media
