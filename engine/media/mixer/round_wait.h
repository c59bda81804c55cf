// The mixer round's one wait. The round's read set (the command pipe and the participants' audio and video pipes)
// decides whether the round serves readable descriptors; beside it the same poll watches everything else that can
// bring the round work (the microphone pipe, the sockets of the sessions that receive, the local-video pipe while a
// slot has video), so that the thread sleeps until there is work instead of waking every few milliseconds to look.
//
// Mixer thread only, over the slots it owns; nothing here is handed out.
#pragma once

#include <poll.h>

#include <array>
#include <cstddef>
#include <vector>

#include "engine/media/mixer/participant.h"

namespace media {

enum class WakeSource { kCommand, kAudioPipe, kVideoPipe, kMicrophone, kAudioSocket, kVideoSocket, kLocalVideo };

// A descriptor of the read set that became readable.
struct ReadableInput {
  WakeSource source;
  std::size_t slot;
  int fd;
};

struct RoundWakeup {
  // Readable descriptors of the read set, in ascending descriptor order (as a descriptor set lists them).
  std::vector<ReadableInput> read_set;
  bool microphone = false;
  std::array<bool, kParticipantSlots> audio_packets{};  // the slot's audio session has datagrams waiting
  std::array<bool, kParticipantSlots> video_packets{};
};

class RoundWait {
 public:
  // Waits at most `timeout_ms` for any watched descriptor; a failed or timed-out wait wakes with nothing.
  const RoundWakeup& wait(int timeout_ms);

 private:
  void watch(int fd, short events, WakeSource source, std::size_t slot);
  void watch_session(RtpSession* session, WakeSource source, std::size_t slot);

  std::vector<pollfd> entries_;
  std::vector<ReadableInput> watched_;
  RoundWakeup wakeup_;
};

}  // namespace media
