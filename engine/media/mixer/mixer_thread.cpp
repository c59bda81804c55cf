// The mixer thread's loop: commands, far-end audio to the speaker, microphone framing, the send round, reception.
#include "engine/media/mixer/mixer_thread.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/media/codec/frame_helpers.h"
#include "engine/media/codec/participant_codec.h"
#include "engine/media/dtmf/dtmf_queue.h"
#include "engine/media/mixer/packet_receive.h"
#include "engine/media/mixer/participant_slots.h"
#include "engine/media/mixer/recording_hooks.h"
#include "engine/media/mixer/rtp_channel.h"
#include "engine/media/mixer/video_hooks.h"
#include "engine/media/pipes/media_pipes.h"

namespace media {
namespace {

constexpr int kRoundWaitMs = 5;

enum class Source { kCommand, kAudio, kVideo };
struct Watched {
  Source source;
  std::size_t slot;
};

// Waits at most 5 ms for the command pipe or any participant pipe; carries out what became readable, in the order
// of the descriptors (ascending, as a descriptor set would). False when nothing became readable.
bool serve_readable(MixerState& state) {
  std::vector<pollfd> entries;
  std::vector<Watched> watched;
  entries.push_back({gPipeToMixer[kPipeRead], POLLIN, 0});
  watched.push_back({Source::kCommand, 0});
  for (std::size_t index = 0; index < gParticipants.size(); ++index) {
    const CParticipant& slot = gParticipants[index];
    if (slot.in_use()) {
      entries.push_back({slot.audio_pipe[kPipeRead], POLLIN, 0});
      watched.push_back({Source::kAudio, index});
      if (slot.video_pipe[kPipeRead] >= 0) {
        entries.push_back({slot.video_pipe[kPipeRead], POLLIN, 0});
        watched.push_back({Source::kVideo, index});
      }
    }
  }
  if (::poll(entries.data(), entries.size(), kRoundWaitMs) <= 0) {
    return false;
  }
  state.mix.fill(0);
  state.mix_bytes = 0;
  std::vector<std::size_t> order(entries.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    order[i] = i;
  }
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return entries[a].fd < entries[b].fd; });
  for (std::size_t i : order) {
    if ((entries[i].revents & (POLLIN | POLLHUP)) == 0) {
      continue;
    }
    switch (watched[i].source) {
      case Source::kCommand:
        ServeCommand(state);
        break;
      case Source::kAudio:
        MixParticipantAudio(state, watched[i].slot);
        break;
      case Source::kVideo:
        ReadRemoteVideoHeader(gParticipants[watched[i].slot], watched[i].slot);
        break;
    }
    if (state.stop) {
      break;
    }
  }
  return true;
}

void start(MixerState& state) {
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
  const ssize_t got = ::read(slot.audio_pipe[kPipeRead], slot.receive.data() + slot.receive_fill,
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
  if (!state.engine->iSpeakerMute) {
    [[maybe_unused]] const ssize_t written = ::write(pipedesc[kPipeWrite], state.mix.data(), state.mix_bytes);
  }
  RecorderWriteInputStream(state.engine->iRecorder, state.mix.data(), state.mix_bytes);
}

void ReadMicrophone(MixerState& state) {
  const std::size_t frame = static_cast<std::size_t>(gSampleSize);
  const std::size_t room = kMicrophoneBufferBytes - state.microphone_fill;
  const ssize_t got =
      ::read(soundFromMic[kPipeRead], reinterpret_cast<std::uint8_t*>(state.microphone.data()) + state.microphone_fill,
             std::min(2 * frame, room));
  if (got > 0) {
    state.microphone_fill += static_cast<std::size_t>(got);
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

void ReceiveRound() {
  for (std::size_t index = 0; index < gParticipants.size(); ++index) {
    CParticipant& slot = gParticipants[index];
    if (!slot.in_use()) {
      continue;
    }
    if (slot.local_direction == kDirectionSendRecv || slot.local_direction == kDirectionRecvOnly) {
      ReceiveRtpPackets(slot.audio_session, slot.receive_clock, [](RtpSession* session, msgb* packet) {
        rtp_event_handler(session, RtpEventType::kPacket, packet);
      });
    }
    if (slot.video_session != nullptr) {
      ReceiveRtpPackets(slot.video_session, slot.video_receive_clock, [](RtpSession* session, msgb* packet) {
        rtp_video_event_handler(session, RtpEventType::kPacket, packet);
      });
    }
  }
}

int mixer_thread(CConference* engine) {
  auto state = std::make_unique<MixerState>(engine);
  start(*state);
  while (!state->stop) {
    const bool readable = serve_readable(*state);
    if (state->stop) {
      break;
    }
    if (readable) {
      WriteSpeaker(*state);
    }
    SendLocalVideo();
    WriteRemoteVideo();
    ReadMicrophone(*state);
    ReceiveRound();
  }
  return 0;
}

}  // namespace media
