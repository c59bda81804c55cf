// The mixer thread: its state and the steps of its round. Everything here runs on the mixer thread, which owns the
// state, the participant slots, their sessions and codecs, and the DTMF queue.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/media/mixer/conference.h"
#include "engine/media/mixer/participant.h"
#include "engine/media/mixer/round_wait.h"

namespace media {

// The thread's name, as the system lists it (and the benchmark finds it).
inline constexpr const char* kMixerThreadName = "tvx-mixer";
inline constexpr std::size_t kMixBytes = 2560;
inline constexpr std::size_t kMicrophoneBufferBytes = 131072;
inline constexpr std::size_t kEncodeBufferBytes = 2560;

struct MixerState {
  explicit MixerState(CConference* owner) : engine(owner), microphone(kMicrophoneBufferBytes / 2) {}

  CConference* engine;
  // The far-end mix of the round, for the speaker, the recorder and the echo canceller's reference.
  std::array<std::int16_t, kMixBytes / 2> mix{};
  std::size_t mix_bytes = 0;
  // Microphone audio read and not yet sent.
  std::vector<std::int16_t> microphone;
  std::size_t microphone_fill = 0;  // bytes
  std::array<std::uint8_t, kEncodeBufferBytes> encoded{};
  std::uint8_t* dtmf_key = nullptr;  // the queued key being sent, null when none
  int dtmf_step = 0;
  std::uint32_t frame_counter = 0;    // send rounds so far, also those of keys
  std::uint32_t audio_timestamp = 0;  // of the round's packets; a key's packets keep that of its first round
  bool hold = false;                  // set after a send round in which no participant took the microphone
  // Per slot: the round's bound on packets left some unread in oRTP's queue.
  std::array<bool, kParticipantSlots> audio_packets_left{};
  std::array<bool, kParticipantSlots> video_packets_left{};
  std::chrono::steady_clock::time_point next_receive_sweep{};
  bool stop = false;  // command 4 was carried out
};

// The thread's body: rounds until command 4, or until the sound stops under it (the command pipe closed; its
// participants are then torn down). Returns 0.
int mixer_thread(CConference* engine);

// One round's steps, in order.
void ServeCommand(MixerState& state);
void MixParticipantAudio(MixerState& state, std::size_t slot_index);
void WriteSpeaker(MixerState& state);
// Reads the microphone pipe when the round's wait found it readable, then sends when two frames are in.
void ReadMicrophone(MixerState& state, bool readable);
void SendRound(MixerState& state);
// Receives on each session that has datagrams waiting (or packets left from the round before), and on every
// receiving session now and then.
void ReceiveRound(MixerState& state, const RoundWakeup& wakeup);

}  // namespace media
