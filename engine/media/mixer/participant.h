// The mixer's five participant slots: one per call whose media runs, with its RTP sessions, pipes, buffers and codec.
//
// Owned and touched by the mixer thread alone; other threads read only the count the mixer publishes
// (PublishedParticipants). A slot is in use while its audio session is set.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/unique_fd.h"
#include "engine/media/call_record.h"
#include "engine/media/codec/participant_codec.h"
#include "engine/media/mixer/rtp_channel.h"
#include "engine/media/mixer/rtp_video_sender.h"
#include "engine/media/settings/media_settings.h"
#include "engine/media/tones/audio_file_reader.h"
#include "engine/media/video/video_slot.h"

namespace media {

inline constexpr std::size_t kParticipantSlots = 5;
inline constexpr std::size_t kReceiveBufferBytes = 512000;
inline constexpr int kH263PayloadType = 34;

// The receive callback's user data of an audio session: where its decoded audio goes.
struct ReceiveTarget {
  int pipe_write_end;
  std::size_t slot;
};

// A pipe's two ends, indexed by kPipeRead and kPipeWrite; closed ends hold -1.
using PipeEnds = std::array<tvx::UniqueFd, 2>;

struct CParticipant {
  RtpSessionPtr audio_session;  // null = free slot
  RtpSessionPtr video_session;  // null = none
  PipeEnds audio_pipe;          // decoded far-end PCM, receive callback -> mixer; non-blocking
  PipeEnds video_pipe;          // remote video frame headers; non-blocking

  // Decoded far-end PCM waiting to be mixed.
  std::array<std::uint8_t, kReceiveBufferBytes> receive{};
  std::size_t receive_fill = 0;
  // The frame to be encoded for this call, and its length in bytes.
  std::array<std::int16_t, kMaxFrameSamples> send{};
  std::size_t send_length = 0;

  int audio_payload = 0;
  int local_direction = kDirectionSendRecv;
  std::unique_ptr<CAudioFileReader> file_reader;  // the call's tone file while sendonly
  int ext_mode = 0;                               // transfer mode: 1 and 4 are neither heard nor sent the microphone
  int h264_payload = 0;
  int h263_1998_payload = 0;
  int video_param = 0;

  // The video half: frame headers, video payload type and timestamp, remote-video queue, H.263 packet table; its
  // session is video_sender while video_session is open (AttachVideoSession).
  VideoSlot video;
  RtpVideoSender video_sender;

  std::unique_ptr<ParticipantCodec> codec;        // the call's negotiated audio codec
  std::unique_ptr<ReceiveTarget> receive_target;  // the audio session's user data
  RtpReceiveState audio_receive;                  // the reading of the audio session
  RtpReceiveState video_receive;

  bool in_use() const { return audio_session != nullptr; }
  // Heard on the speaker and by the others, and sent the microphone (transfer modes 0, 2, 3).
  bool takes_part() const { return ext_mode == 0 || ext_mode == 2 || ext_mode == 3; }
};

extern std::array<CParticipant, kParticipantSlots> gParticipants;

// Slots whose audio session is set. Mixer thread.
int CountParticipants();
// The same count as the last slot change left it; any thread.
int PublishedParticipants();
int CountVideoParticipants();

// Resets every slot to free (sessions and pipes closed, buffers and fills zero, video payload 34, direction 0, no file
// reader, no codec, transfer mode 0), as at the thread's start.
void InitParticipantsStorage();

}  // namespace media
