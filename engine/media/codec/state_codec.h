// A participant codec over one codec state of its own and two frame operations on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "engine/media/codec/participant_codec.h"

namespace media {

// Encode(State&, frame, payload) and Decode(State&, payload, pcm) as ParticipantCodec::encode and decode give them.
template <typename State, auto Encode, auto Decode>
class StateCodec final : public ParticipantCodec {
 public:
  StateCodec(const AudioFormat& format, std::unique_ptr<State> state)
      : ParticipantCodec(format), state_(std::move(state)) {}

  std::size_t encode(std::span<const std::int16_t> frame, std::span<std::uint8_t> payload) override {
    return Encode(*state_, frame, payload);
  }

  std::size_t decode(std::span<const std::uint8_t> payload, std::span<std::int16_t> pcm) override {
    return Decode(*state_, payload, pcm);
  }

 private:
  std::unique_ptr<State> state_;
};

// The codec owning `state`; null when there is no state.
template <typename State, auto Encode, auto Decode>
std::unique_ptr<ParticipantCodec> make_state_codec(const AudioFormat& format, std::unique_ptr<State> state) {
  if (!state) {
    return nullptr;
  }
  return std::make_unique<StateCodec<State, Encode, Decode>>(format, std::move(state));
}

}  // namespace media
