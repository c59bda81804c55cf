// The codec layer as the mixer sees it: one ParticipantCodec per participant, made from the call's negotiated
// format, holding that participant's own encoder and decoder state.
//
// Used on the mixer thread only (no lock; the SIP stack's lock is not involved). The caller owns the codec it is
// handed and keeps it for the participant's life; two participants never share codec state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "engine/media/codec/audio_format.h"

namespace media {

class ParticipantCodec {
 public:
  // Null when the codec library's state cannot be made (the reason is written to the standard error stream).
  static std::unique_ptr<ParticipantCodec> create(const AudioFormat& format);

  virtual ~ParticipantCodec() = default;
  ParticipantCodec(const ParticipantCodec&) = delete;
  ParticipantCodec& operator=(const ParticipantCodec&) = delete;

  const AudioFormat& format() const { return format_; }

  // Encodes one frame of 16-bit host-order PCM at 8000 Hz into `payload`; returns the payload's length, 0 when there
  // is nothing to send. PCMU, PCMA and G.722 encode every sample given, as far as `payload` holds them (an empty frame
  // sends nothing); GSM, G.726-32 and iLBC encode one frame of their size from the first samples, zero-padded (an
  // empty frame sends silence), or nothing when `payload` cannot hold it.
  virtual std::size_t encode(std::span<const std::int16_t> frame, std::span<std::uint8_t> payload) = 0;

  // Decodes one received payload of this participant's codec into `pcm` (8000 Hz); returns the samples written, 0
  // when the payload is dropped: a length the codec does not frame (GSM 33 bytes or a multiple, iLBC 50 or a
  // multiple), more samples than `pcm` holds, or a decoder error. PCMU and PCMA decode at most the first 640 bytes.
  // Payloads of another payload type (telephone events among them) are not for this call: the caller drops them.
  virtual std::size_t decode(std::span<const std::uint8_t> payload, std::span<std::int16_t> pcm) = 0;

 protected:
  explicit ParticipantCodec(const AudioFormat& format) : format_(format) {}

 private:
  AudioFormat format_;
};

// The codec libraries' process-wide set-up, run when the mixer thread starts: libavcodec prints nothing.
void InitializeMixerCodecs();

}  // namespace media
