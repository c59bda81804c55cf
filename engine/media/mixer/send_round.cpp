// The send round: echo cancellation, the round's timestamp, one frame (or the current telephone-event packets) to
// every participant, the recorder, and the microphone buffer moved on by one frame.
#include <algorithm>
#include <cstring>
#include <span>

#include "engine/media/codec/frame_helpers.h"
#include "engine/media/dtmf/dtmf_queue.h"
#include "engine/media/mixer/mixer_thread.h"
#include "engine/media/mixer/participant.h"
#include "engine/media/mixer/recording_hooks.h"
#include "engine/media/mixer/rtp_channel.h"
#include "engine/media/mixer/telephone_event.h"

namespace media {
namespace {

std::size_t frame_bytes() { return static_cast<std::size_t>(gSampleSize); }
std::size_t frame_samples() { return frame_bytes() / 2; }

void cancel_echo(MixerState& state) {
  if (!state.engine->echo_cancellation_ || !state.engine->echo_canceller_) {
    return;
  }
  state.engine->echo_canceller_->cancel(std::span(state.microphone.data(), frame_samples()),
                                        std::span<const std::int16_t>(state.mix.data(), frame_samples()));
}

// Sent the microphone: sendrecv and not set aside by a transfer.
bool takes_microphone(const CParticipant& slot) {
  return slot.local_direction == kDirectionSendRecv && slot.takes_part();
}

// The frame for `slot`: its tone file while sendonly; the microphone with one frame of every other participant that
// has one; nothing while recvonly, inactive or set aside by a transfer.
void build_frame(const MixerState& state, CParticipant& slot) {
  slot.send.fill(0);
  slot.send_length = 0;
  if (slot.local_direction == kDirectionSendOnly) {
    if (slot.file_reader) {
      slot.send_length =
          slot.file_reader->GetNextFrame(reinterpret_cast<std::uint8_t*>(slot.send.data()), frame_bytes());
    }
    return;
  }
  if (!takes_microphone(slot)) {
    return;
  }
  std::copy_n(state.microphone.begin(), frame_samples(), slot.send.begin());
  for (const CParticipant& other : gParticipants) {
    if (&other != &slot && other.in_use() && other.receive_fill >= frame_bytes()) {
      CombineSamples(slot.send.data(), reinterpret_cast<const std::int16_t*>(other.receive.data()), slot.send.data(),
                     frame_samples());
    }
  }
  slot.send_length = frame_bytes();
}

bool sends_anything(const CParticipant& slot) {
  return slot.local_direction == kDirectionSendRecv || slot.local_direction == kDirectionSendOnly;
}

void send_voice(MixerState& state, CParticipant& slot) {
  if (!sends_anything(slot) || (slot.local_direction == kDirectionSendRecv && !slot.takes_part())) {
    return;
  }
  state.encoded.fill(0);
  const std::size_t encoded =
      slot.codec->encode(std::span<const std::int16_t>(slot.send.data(), slot.send_length / 2), state.encoded);
  if (encoded > 0) {
    SendRtpPacket(slot.audio_session.get(), state.audio_timestamp, slot.audio_payload, false,
                  std::span<const std::uint8_t>(state.encoded.data(), encoded));
  }
}

void send_telephone_event(const MixerState& state, CParticipant& slot) {
  const TelephoneEventStep& step = kTelephoneEventSteps[static_cast<std::size_t>(state.dtmf_step)];
  const auto payload = telephone_event_payload(*state.dtmf_key, step);
  for (int packet = 0; packet < step.packets; ++packet) {
    SendRtpPacket(slot.audio_session.get(), state.audio_timestamp, kTelephoneEventPayloadType, step.marker, payload);
  }
}

// A key goes only to the calls that hear the microphone; with none, nobody would ever hear it and it is dropped.
void start_next_key(MixerState& state) {
  state.dtmf_key = GetDTMFToSend();
  state.dtmf_step = 0;
  const bool anyone = std::any_of(gParticipants.begin(), gParticipants.end(),
                                  [](const CParticipant& slot) { return slot.in_use() && takes_microphone(slot); });
  while (state.dtmf_key != nullptr && !anyone) {
    RemoveDTMF(state.dtmf_key);
    state.dtmf_key = GetDTMFToSend();
  }
}

void advance_key(MixerState& state, bool sent) {
  if (state.dtmf_key == nullptr || !sent) {
    return;
  }
  if (++state.dtmf_step == static_cast<int>(kTelephoneEventSteps.size())) {
    RemoveDTMF(state.dtmf_key);
    state.dtmf_key = nullptr;
    state.dtmf_step = 0;
  }
}

// A round without any call (the thread just started, or the last call just left) is no hold and gets no beep.
void record_round(MixerState& state, bool microphone_taken) {
  CConference& engine = *state.engine;
  if (microphone_taken) {
    state.hold = false;
    RecorderWriteOutputStream(engine.recorder_.get(), state.microphone.data(), frame_bytes());
  } else if (!state.hold && CountParticipants() > 0) {
    state.hold = true;
    RecorderAddHoldSignal(engine.recorder_.get());
  }
}

void consume_frame(MixerState& state) {
  const std::size_t frame = frame_bytes();
  auto* bytes = reinterpret_cast<std::uint8_t*>(state.microphone.data());
  std::memmove(bytes, bytes + frame, state.microphone_fill - frame);
  state.microphone_fill -= frame;
  for (CParticipant& slot : gParticipants) {
    if (slot.receive_fill >= frame) {
      slot.receive_fill = 0;
    }
  }
}

}  // namespace

void SendRound(MixerState& state) {
  cancel_echo(state);
  // The voice clock runs on while a key is sent (RFC 4733 2.5.1.2); the key's packets keep its first round's time.
  ++state.frame_counter;
  if (state.dtmf_key == nullptr) {
    start_next_key(state);
    state.audio_timestamp = state.frame_counter * static_cast<std::uint32_t>(frame_samples());
  }
  bool microphone_taken = false;
  bool key_sent = false;
  for (CParticipant& slot : gParticipants) {
    if (!slot.in_use()) {
      continue;
    }
    build_frame(state, slot);
    microphone_taken = microphone_taken || takes_microphone(slot);
    if (state.dtmf_key == nullptr) {
      send_voice(state, slot);
    } else if (takes_microphone(slot)) {
      send_telephone_event(state, slot);
      key_sent = true;
    }
  }
  advance_key(state, key_sent);
  record_round(state, microphone_taken);
  consume_frame(state);
}

}  // namespace media
