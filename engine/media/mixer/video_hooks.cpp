// The mixer's video steps over the participant slots, and the codec opening of a participant set-up.
#include "engine/media/mixer/video_hooks.h"

#include <poll.h>

#include <algorithm>

#include "engine/media/mixer/participant.h"
#include "engine/media/mixer/participant_slots.h"
#include "engine/media/pipes/media_pipes.h"
#include "engine/media/settings/media_settings.h"
#include "engine/media/video/local_video.h"
#include "engine/media/video/remote_video.h"
#include "engine/media/video/video_codecs.h"

namespace media {
namespace {

// Runs the video steps of a mixer round over the participant slots and leaves the media work to
// the video code. Local video goes to one slot, while remote video is gathered from all slots into
// one shared pipe. This limit is spent at most once per round, not once per slot.
constexpr int kRemoteWriteWaitMs = 5;

bool remote_pipe_writable() {
  if (gPipeVideoRemote[kPipeWrite] < 0) return false;
  pollfd entry{gPipeVideoRemote[kPipeWrite], POLLOUT, 0};
  // A timeout or a failed poll reads as not writable, so the queues are left for a later round.
  return ::poll(&entry, 1, kRemoteWriteWaitMs) == 1 && (entry.revents & POLLOUT) != 0;
}

}  // namespace

void OpenVideoCodecs() { gVideoCodecs.OpenForParticipant(currentVideoFormat); }

void ReadRemoteVideoHeader(CParticipant& slot, std::size_t slot_index) {
  ReadRemoteVideoHeader(slot.video, slot.video_pipe[kPipeRead].get(), static_cast<int>(slot_index));
}

void SendLocalVideo() {
  if (gPipeVideoLocal[kPipeRead] < 0) return;
  for (CParticipant& slot : gParticipants) {
    if (slot.video.session != nullptr) {
      // Stops at the first slot with a session, as records read from the pipe are gone for the
      // others.
      ProcessLocalVideo(slot.video, gPipeVideoLocal[kPipeRead]);
      return;
    }
  }
}

void WriteRemoteVideo() {
  // Nothing queued, nothing to wait for.
  const auto queued = [](const CParticipant& slot) { return slot.video.remote_queue.fill > 0; };
  if (std::none_of(gParticipants.begin(), gParticipants.end(), queued) || !remote_pipe_writable()) return;
  for (CParticipant& slot : gParticipants) WriteRemoteVideoQueue(slot.video, gPipeVideoRemote[kPipeWrite]);
}

bool AddVideoToParticipant(const CPackage& command) {
  CParticipant* slot = FindParticipant(command.call_record);
  // A second video session would replace the one in use, so this is refused before opening.
  if (slot == nullptr || slot->video_session != nullptr) return false;
  return OpenParticipantVideo(*slot, command, *command.call_record);
}

}  // namespace media
