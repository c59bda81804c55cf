// Making a participant's codec from its format, and the G.711 codecs, which keep no state.
#include "engine/media/codec/participant_codec.h"

#include <algorithm>

#include "engine/media/codec/g711.h"
#include "engine/media/codec/g722_codec.h"
#include "engine/media/codec/g726_codec.h"
#include "engine/media/codec/gsm_codec.h"
#include "engine/media/codec/ilbc_codec.h"

namespace media {
namespace {

// A received G.711 packet is decoded up to this many codes (80 ms).
constexpr std::size_t kMaxG711Codes = 640;

// Serves both laws, since they differ only in the two functions passed in. G.711 codes each sample
// on its own, so no history is kept between packets.
class G711Codec final : public ParticipantCodec {
 public:
  using Encode = void (*)(const std::int16_t*, std::size_t, std::uint8_t*);
  using Decode = void (*)(const std::uint8_t*, std::size_t, std::int16_t*);

  G711Codec(const AudioFormat& format, Encode encode, Decode decode)
      : ParticipantCodec(format), encode_(encode), decode_(decode) {}

  std::size_t encode(std::span<const std::int16_t> frame, std::span<std::uint8_t> payload) override {
    // One code per sample, so the shorter span decides and surplus samples are dropped. The
    // encoder function counts bytes: 160 samples are passed as 320 and give 160 codes.
    const std::size_t codes = std::min(frame.size(), payload.size());
    encode_(frame.data(), codes * sizeof(std::int16_t), payload.data());
    return codes;
  }

  std::size_t decode(std::span<const std::uint8_t> payload, std::span<std::int16_t> pcm) override {
    // The cut comes before the size test, so a 1000-byte payload needs room for just 640 samples.
    // Unlike encode(), too small an output gives 0, not a shortened result.
    const std::size_t codes = std::min(payload.size(), kMaxG711Codes);
    if (codes > pcm.size()) {
      return 0;
    }
    decode_(payload.data(), codes, pcm.data());
    return codes;
  }

 private:
  Encode encode_;
  Decode decode_;
};

}  // namespace

// Chooses by format.codec alone. A null from a make function is passed on, so callers must check
// the result.
std::unique_ptr<ParticipantCodec> ParticipantCodec::create(const AudioFormat& format) {
  switch (format.codec) {
    case AudioCodec::kPcmu:
      return std::make_unique<G711Codec>(format, mulaw_enc, mulaw_dec);
    case AudioCodec::kPcma:
      return std::make_unique<G711Codec>(format, alaw_enc, alaw_dec);
    case AudioCodec::kGsm:
      return make_gsm_codec(format);
    case AudioCodec::kG726_32:
      return make_g726_codec(format);
    case AudioCodec::kIlbc:
      return make_ilbc_codec(format);
    case AudioCodec::kG722:
      return make_g722_codec(format);
  }
  // Reached when codec holds a value outside the enumerators. Without a default label, compilers
  // can warn about an enumerator that lacks a case.
  return nullptr;
}

}  // namespace media
