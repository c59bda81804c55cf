// Opening libavcodec audio contexts and moving one packet or frame through them.
#include "engine/media/codec/av_codec.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/media/codec/participant_codec.h"

extern "C" {
#include <libavutil/log.h>
}

namespace media {
namespace {

// Opens libavcodec contexts for mono 16-bit audio and passes packets or frames through them. Both
// open() functions go through open_context, which applies the settings with configure, and then
// add one AVFrame and one AVPacket that later calls reuse. decode() and encode() share a shape:
// submit one input, drain the context until the receive call stops returning 0, and append to the
// caller's buffer while it fits. Coding history lives in the context, so one object must be fed a
// single stream in order.
void configure(AVCodecContext& context, const AvAudioSettings& settings) {
  context.sample_rate = settings.sample_rate;
  context.sample_fmt = AV_SAMPLE_FMT_S16;
  av_channel_layout_default(&context.ch_layout, 1);
  context.bit_rate = settings.bit_rate;
  context.block_align = settings.block_align;
  context.bits_per_coded_sample = settings.bits_per_coded_sample;
}

// A null codec is accepted so that callers can pass a failed lookup straight in. The context is
// owned from its allocation on, so a failed open frees it on return.
AvContextPtr open_context(const AVCodec* codec, const AvAudioSettings& settings) {
  if (codec == nullptr) {
    std::fputs("codec not found\n", stderr);
    return nullptr;
  }
  AvContextPtr context(avcodec_alloc_context3(codec));
  if (!context) {
    std::fputs("could not open codec\n", stderr);
    return nullptr;
  }
  // Must come before avcodec_open2, because codecs read these fields while opening: the iLBC
  // decoder takes its mode from block_align, the G.726 decoder its code size from
  // bits_per_coded_sample.
  configure(*context, settings);
  if (avcodec_open2(context.get(), codec, nullptr) < 0) {
    std::fputs("could not open codec\n", stderr);
    return nullptr;
  }
  return context;
}

// Planar samples pass too: with a single channel they lie in data[0] just as interleaved ones do,
// so the memcpy in decode() suits both.
bool is_mono_s16(const AVFrame& frame) {
  return (frame.format == AV_SAMPLE_FMT_S16 || frame.format == AV_SAMPLE_FMT_S16P) && frame.ch_layout.nb_channels == 1;
}

void ignore_log(void*, int, const char*, va_list) {}

}  // namespace

// The callback is process-wide, so it silences libavcodec's messages for every context; the texts
// open_context writes with fputs still appear.
void InitializeMixerCodecs() { av_log_set_callback(ignore_log); }

AvAudioDecoder::AvAudioDecoder(AvContextPtr context, AvFramePtr frame, AvPacketPtr packet)
    : context_(std::move(context)), frame_(std::move(frame)), packet_(std::move(packet)) {}

std::unique_ptr<AvAudioDecoder> AvAudioDecoder::open(AVCodecID id, const AvAudioSettings& settings) {
  AvContextPtr context = open_context(avcodec_find_decoder(id), settings);
  AvFramePtr frame(av_frame_alloc());
  AvPacketPtr packet(av_packet_alloc());
  if (!context || !frame || !packet) {
    return nullptr;
  }
  return std::make_unique<AvAudioDecoder>(std::move(context), std::move(frame), std::move(packet));
}

std::size_t AvAudioDecoder::decode(std::span<const std::uint8_t> packet, std::span<std::int16_t> pcm) {
  // A longer packet would run into the padding that has to follow it in padded_.
  if (packet.empty() || packet.size() > kMaxPacketBytes) {
    return 0;
  }
  std::copy(packet.begin(), packet.end(), padded_.begin());
  // Clears the whole remainder, not just the padding, so that no bytes of a longer earlier packet
  // stay behind this one.
  std::fill(padded_.begin() + static_cast<std::ptrdiff_t>(packet.size()), padded_.end(), 0);
  packet_->data = padded_.data();
  packet_->size = static_cast<int>(packet.size());
  const int sent = avcodec_send_packet(context_.get(), packet_.get());
  // The packet only borrows padded_. libavcodec copies data that is not reference-counted while
  // sending, so the pointer can be dropped whether or not the send succeeded.
  packet_->data = nullptr;
  packet_->size = 0;
  if (sent < 0) {
    return 0;
  }
  std::size_t written = 0;
  bool fits = true;
  // Drains to the end even after a frame did not fit; otherwise leftover samples would come out of
  // the next call.
  while (avcodec_receive_frame(context_.get(), frame_.get()) == 0) {
    const auto samples = static_cast<std::size_t>(frame_->nb_samples);
    // Once false, this stays false, so a later, smaller frame is not appended after a gap. With
    // room for 240 samples and two frames of 160, the first is copied, the second would need 320,
    // and the result is 0.
    fits = fits && is_mono_s16(*frame_) && written + samples <= pcm.size();
    if (fits) {
      std::memcpy(pcm.data() + written, frame_->data[0], samples * sizeof(std::int16_t));
      written += samples;
    }
    av_frame_unref(frame_.get());
  }
  return fits ? written : 0;
}

AvAudioEncoder::AvAudioEncoder(AvContextPtr context, AvFramePtr frame, AvPacketPtr packet)
    : context_(std::move(context)), frame_(std::move(frame)), packet_(std::move(packet)) {}

std::unique_ptr<AvAudioEncoder> AvAudioEncoder::open(AVCodecID id, const AvAudioSettings& settings, int frame_samples) {
  AvContextPtr context = open_context(avcodec_find_encoder(id), settings);
  AvFramePtr frame(av_frame_alloc());
  AvPacketPtr packet(av_packet_alloc());
  if (!context || !frame || !packet) {
    return nullptr;
  }
  // av_frame_get_buffer sizes its allocation from the format, sample count and channel layout, so
  // all three are set first.
  frame->format = AV_SAMPLE_FMT_S16;
  frame->sample_rate = settings.sample_rate;
  frame->nb_samples = frame_samples;
  if (av_channel_layout_copy(&frame->ch_layout, &context->ch_layout) < 0 || av_frame_get_buffer(frame.get(), 0) < 0) {
    std::fputs("could not open codec\n", stderr);
    return nullptr;
  }
  return std::make_unique<AvAudioEncoder>(std::move(context), std::move(frame), std::move(packet));
}

std::size_t AvAudioEncoder::encode(std::span<const std::int16_t> pcm, std::span<std::uint8_t> payload) {
  // The encoder may still hold a reference to the buffer of the previous frame;
  // av_frame_make_writable then gives this frame a new one, so it has to run before data[0] is
  // written.
  if (pcm.size() != static_cast<std::size_t>(frame_->nb_samples) || av_frame_make_writable(frame_.get()) < 0) {
    return 0;
  }
  std::memcpy(frame_->data[0], pcm.data(), pcm.size_bytes());
  if (avcodec_send_frame(context_.get(), frame_.get()) < 0) {
    return 0;
  }
  std::size_t written = 0;
  bool fits = true;
  while (avcodec_receive_packet(context_.get(), packet_.get()) == 0) {
    const auto bytes = static_cast<std::size_t>(packet_->size);
    fits = fits && written + bytes <= payload.size();
    if (fits) {
      std::memcpy(payload.data() + written, packet_->data, bytes);
      written += bytes;
    }
    av_packet_unref(packet_.get());
  }
  return fits ? written : 0;
}

}  // namespace media
