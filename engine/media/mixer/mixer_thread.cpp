// The mixer thread's loop: commands, far-end audio to the speaker, microphone framing, the send round, reception.
#include "engine/media/mixer/mixer_thread.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "engine/media/codec/frame_helpers.h"
#include "engine/media/codec/participant_codec.h"
#include "engine/media/dtmf/dtmf_queue.h"
#include "engine/media/mixer/packet_receive.h"
#include "engine/media/mixer/participant_slots.h"
#include "engine/media/mixer/recording_hooks.h"
#include "engine/media/mixer/round_wait.h"
#include "engine/media/mixer/rtp_channel.h"
#include "engine/media/mixer/video_hooks.h"
#include "engine/media/pipes/media_pipes.h"

namespace media {
namespace {

// With every source of work in the round's wait, a wait that ends with nothing means there was nothing to do; it
// only bounds how late the sweep below comes.
constexpr int kIdleWaitMs = 100;
// While the microphone buffer still holds a send round's two frames, rounds go on at the pace of the round's wait,
// each sending one frame, until it is down to its usual one or two.
constexpr int kRoundWaitMs = 5;
// oRTP sends a session's RTCP reports from its receive as well as its send: every receiving session is read at least
// this often, so a call that neither sends nor hears anything still reports (its interval is seconds).
constexpr auto kReceiveSweep = std::chrono::milliseconds(500);

// The readable descriptors of the read set, in ascending order; false when none of them was readable.
bool serve_readable(MixerState& state, const RoundWakeup& wakeup) {
  if (wakeup.read_set.empty()) {
    return false;
  }
  state.mix.fill(0);
  state.mix_bytes = 0;
  for (const ReadableInput& input : wakeup.read_set) {
    switch (input.source) {
      case WakeSource::kCommand:
        ServeCommand(state);
        break;
      case WakeSource::kAudioPipe:
        MixParticipantAudio(state, input.slot);
        break;
      case WakeSource::kVideoPipe:
        ReadRemoteVideoHeader(gParticipants[input.slot], input.slot);
        break;
      default:
        break;
    }
    if (state.stop) {
      break;
    }
  }
  return true;
}

// Packets oRTP took in but the round's bound left unread: the next wait must not sleep on them. Microphone audio
// already read: the next send round is due without new input.
int wait_timeout(const MixerState& state) {
  const bool more = std::ranges::find(state.audio_packets_left, true) != state.audio_packets_left.end() ||
                    std::ranges::find(state.video_packets_left, true) != state.video_packets_left.end();
  if (more) {
    return 0;
  }
  return state.microphone_fill >= 2 * static_cast<std::size_t>(gSampleSize) ? kRoundWaitMs : kIdleWaitMs;
}

void start(MixerState& state) {
  pthread_setname_np(pthread_self(), kMixerThreadName);
  InitializeMixerCodecs();
  InitializeRtpLibrary();
  InitParticipantsStorage();
  InitDTMF();
  state.microphone_fill = 0;
  state.frame_counter = 0;
  state.dtmf_key = nullptr;
  state.dtmf_step = 0;
  state.hold = false;
}

}  // namespace

void MixParticipantAudio(MixerState& state, std::size_t slot_index) {
  CParticipant& slot = gParticipants[slot_index];
  const ssize_t got = ::read(slot.audio_pipe[kPipeRead].get(), slot.receive.data() + slot.receive_fill,
                             slot.receive.size() - slot.receive_fill);
  if (got > 0) {
    slot.receive_fill += static_cast<std::size_t>(got);
  }
  if (slot.receive_fill < static_cast<std::size_t>(gSampleSize) || !slot.takes_part()) {
    return;
  }
  const std::size_t bytes = std::min(slot.receive_fill, kMixBytes);
  const auto* samples = reinterpret_cast<const std::int16_t*>(slot.receive.data());
  CombineSamples(state.mix.data(), samples, state.mix.data(), bytes / 2);
  state.mix_bytes = std::max(state.mix_bytes, bytes);
}

void WriteSpeaker(MixerState& state) {
  if (state.mix_bytes < static_cast<std::size_t>(gSampleSize) / 2) {
    return;
  }
  if (!state.engine->speaker_mute_) {
    [[maybe_unused]] const ssize_t written = ::write(pipedesc[kPipeWrite], state.mix.data(), state.mix_bytes);
  }
  RecorderWriteInputStream(state.engine->recorder_.get(), state.mix.data(), state.mix_bytes);
}

void ReadMicrophone(MixerState& state, bool readable) {
  const std::size_t frame = static_cast<std::size_t>(gSampleSize);
  const std::size_t room = kMicrophoneBufferBytes - state.microphone_fill;
  if (readable) {
    const ssize_t got = ::read(soundFromMic[kPipeRead],
                               reinterpret_cast<std::uint8_t*>(state.microphone.data()) + state.microphone_fill,
                               std::min(2 * frame, room));
    if (got > 0) {
      state.microphone_fill += static_cast<std::size_t>(got);
    }
  }
  if (state.microphone_fill >= 2 * frame) {
    SendRound(state);
    return;
  }
  if (CountParticipants() == 1) {
    for (CParticipant& slot : gParticipants) {
      if (slot.receive_fill >= frame) {
        slot.receive_fill = 0;
      }
    }
  }
}

void ReceiveRound(MixerState& state, const RoundWakeup& wakeup) {
  const auto now = std::chrono::steady_clock::now();
  const bool sweep = now >= state.next_receive_sweep;
  if (sweep) {
    state.next_receive_sweep = now + kReceiveSweep;
  }
  for (std::size_t index = 0; index < gParticipants.size(); ++index) {
    CParticipant& slot = gParticipants[index];
    if (!slot.in_use()) {
      continue;
    }
    bool& audio_left = state.audio_packets_left[index];
    const bool receives = slot.local_direction == kDirectionSendRecv || slot.local_direction == kDirectionRecvOnly;
    if (receives && (sweep || audio_left || wakeup.audio_packets[index])) {
      audio_left = ReceiveRtpPackets(
          slot.audio_session.get(), slot.audio_receive,
          [](RtpSession* session, msgb* packet) { rtp_event_handler(session, RtpEventType::kPacket, packet); });
    }
    bool& video_left = state.video_packets_left[index];
    if (slot.video_session != nullptr && (sweep || video_left || wakeup.video_packets[index])) {
      video_left = ReceiveRtpPackets(
          slot.video_session.get(), slot.video_receive,
          [](RtpSession* session, msgb* packet) { rtp_video_event_handler(session, RtpEventType::kPacket, packet); });
    }
  }
}

int mixer_thread(CConference* engine) {
  auto state = std::make_unique<MixerState>(engine);
  start(*state);
  RoundWait round_wait;
  // Pipes closed under a running thread (the sound stopped first) leave no way to send it the stop command.
  while (!state->stop && gPipeToMixer[kPipeRead] >= 0) {
    const RoundWakeup& wakeup = round_wait.wait(wait_timeout(*state));
    const bool readable = serve_readable(*state, wakeup);
    if (state->stop) {
      break;
    }
    if (readable) {
      WriteSpeaker(*state);
    }
    SendLocalVideo();
    WriteRemoteVideo();
    ReadMicrophone(*state, wakeup.microphone);
    ReceiveRound(*state, wakeup);
  }
  // Ended by closed pipes rather than command 4: the calls' sessions still hold their ports.
  if (!state->stop) {
    RemoveAllParticipants();
  }
  return 0;
}

}  // namespace media
