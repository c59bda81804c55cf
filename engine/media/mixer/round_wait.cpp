// The mixer round's one poll over every descriptor that can bring it work.
#include "engine/media/mixer/round_wait.h"

#include <ortp/ortp.h>

#include <algorithm>

#include "engine/media/mixer/participant_slots.h"
#include "engine/media/pipes/media_pipes.h"

namespace media {
namespace {

// Rebuilds the poll list from the pipes and the slots in use on each wait, polls once, and turns
// the ready descriptors into a RoundWakeup. Command, audio and video pipes go into a sorted read
// set, while the microphone and the RTP sockets become flags, the latter per slot. The returned
// reference is to a member that the next wait overwrites.
bool in_read_set(WakeSource source) {
  return source == WakeSource::kCommand || source == WakeSource::kAudioPipe || source == WakeSource::kVideoPipe;
}

bool receives_audio(const CParticipant& slot) {
  return slot.local_direction == kDirectionSendRecv || slot.local_direction == kDirectionRecvOnly;
}

}  // namespace

void RoundWait::watch(int fd, short events, WakeSource source, std::size_t slot) {
  if (fd < 0) {
    return;
  }
  // The two lists grow together, so entry i of one describes entry i of the other; wait relies on
  // this after the poll. Closed descriptors (-1) enter neither.
  entries_.push_back({fd, events, 0});
  watched_.push_back({source, slot, fd});
}

// The RTP socket only: RTCP comes seconds apart and keeps until the mixer's periodic receive sweep takes it in, and
// every descriptor more makes each of the many polls a second dearer.
void RoundWait::watch_session(RtpSession* session, WakeSource source, std::size_t slot) {
  watch(rtp_session_get_rtp_socket(session), POLLIN, source, slot);
}

const RoundWakeup& RoundWait::wait(int timeout_ms) {
  entries_.clear();
  watched_.clear();
  watch(gPipeToMixer[kPipeRead], POLLIN, WakeSource::kCommand, 0);
  watch(soundFromMic[kPipeRead], POLLIN, WakeSource::kMicrophone, 0);
  bool video = false;
  for (std::size_t index = 0; index < gParticipants.size(); ++index) {
    const CParticipant& slot = gParticipants[index];
    if (!slot.in_use()) {
      continue;
    }
    watch(slot.audio_pipe[kPipeRead].get(), POLLIN, WakeSource::kAudioPipe, index);
    watch(slot.video_pipe[kPipeRead].get(), POLLIN, WakeSource::kVideoPipe, index);
    // A call that does not receive, such as a sendonly one, must not end the wait with its
    // incoming packets.
    if (receives_audio(slot)) {
      watch_session(slot.audio_session.get(), WakeSource::kAudioSocket, index);
    }
    if (slot.video_session != nullptr) {
      watch_session(slot.video_session.get(), WakeSource::kVideoSocket, index);
      video = true;
    }
  }
  if (video && gPipeVideoLocal[kPipeRead] > 0) {
    watch(gPipeVideoLocal[kPipeRead], POLLIN, WakeSource::kLocalVideo, 0);
  }

  // Cleared before the poll, so a timeout or an error returns an empty wakeup, not the last
  // round's.
  wakeup_.read_set.clear();
  wakeup_.microphone = false;
  wakeup_.audio_packets.fill(false);
  wakeup_.video_packets.fill(false);
  if (::poll(entries_.data(), entries_.size(), timeout_ms) <= 0) {
    return wakeup_;
  }
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    // POLLHUP counts as readable, so a pipe whose writer has closed still reaches its reader,
    // which then finds the end of file.
    if ((entries_[i].revents & (POLLIN | POLLHUP)) == 0) {
      continue;
    }
    const ReadableInput& input = watched_[i];
    switch (input.source) {
      case WakeSource::kMicrophone:
        wakeup_.microphone = true;
        break;
      case WakeSource::kAudioSocket:
        wakeup_.audio_packets[input.slot] = true;
        break;
      case WakeSource::kVideoSocket:
        wakeup_.video_packets[input.slot] = true;
        break;
      default:
        // Local video fails this test: it ends the wait early but leaves no mark in the wakeup.
        if (in_read_set(input.source)) {
          wakeup_.read_set.push_back(input);
        }
        break;
    }
  }
  // Orders by descriptor number, not by slot: 12, 7, 9 becomes 7, 9, 12.
  std::sort(wakeup_.read_set.begin(), wakeup_.read_set.end(),
            [](const ReadableInput& a, const ReadableInput& b) { return a.fd < b.fd; });
  return wakeup_;
}

}  // namespace media
