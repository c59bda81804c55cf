// Participant set-up and teardown: codec, tone file, audio pipe and the RTP sessions of a call.
#include "engine/media/mixer/participant_slots.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/media/codec/audio_format.h"
#include "engine/media/mixer/packet_receive.h"
#include "engine/media/mixer/rtp_channel.h"
#include "engine/media/pipes/media_pipes.h"
#include "engine/media/video/remote_video.h"

// Holds the participant slots and moves a call in and out of them. AddNewParticipant builds a slot
// in steps that lean on each other: codec and audio pipe, then the receive target that names the
// pipe's write end, then the audio session that gets this target as user data, and last the
// optional video. A slot counts as taken once its audio session is set, so a set-up that fails
// earlier is undone through RemoveParticipantSlot, which also does the normal teardown. The slots
// are plain mixer-thread state; other threads see a separate atomic count, stored again after
// sessions change.
std::array<media::CParticipant, media::kParticipantSlots> media::gParticipants;

namespace media {
namespace {

constexpr double kVideoRtcpBandwidth = 3000.0;
constexpr std::size_t kStaleReadBytes = 1 << 20;

// What other threads read of the slots: their count, published by every change of an audio session.
std::atomic<int> published_participants{0};

// Counts afresh instead of adding or subtracting one, so repeated calls do no harm. It has to run
// after audio_session is set or reset, or the old count stays published.
void publish_count() { published_participants.store(CountParticipants(), std::memory_order_release); }

// The packetizers send through the slot's sender exactly while its video session is open.
void AttachVideoSession(CParticipant& slot) {
  // Both pointers are plain copies that follow the owning video_session. Call this after each open
  // or reset, or the packetizers keep a pointer to a session that is gone.
  slot.video_sender.session = slot.video_session.get();
  slot.video.session = slot.video_session != nullptr ? &slot.video_sender : nullptr;
}

// On failure the pair is left as it was. Both ends are non-blocking, since one thread fills and
// empties the audio pipe and would otherwise wait on itself.
bool make_non_blocking_pipe(PipeEnds& pair) {
  int ends[2];
  if (::pipe2(ends, O_NONBLOCK) != 0) {
    return false;
  }
  pair[kPipeRead].reset(ends[kPipeRead]);
  pair[kPipeWrite].reset(ends[kPipeWrite]);
  return true;
}

void close_slot_pipe(PipeEnds& pair) {
  for (tvx::UniqueFd& end : pair) {
    end.reset();
  }
}

// Reads what waits on a non-blocking descriptor and drops it.
void drain(int fd) {
  std::array<std::uint8_t, 4096> scratch;
  // Ends on end of file (0) or on an empty pipe (-1). On a blocking descriptor the last read would
  // hang, and a negative fd skips the loop.
  while (fd >= 0 && ::read(fd, scratch.data(), scratch.size()) > 0) {
  }
}

// What the microphone and the video pipes gathered while no call ran is not sent to the first new call.
void drop_stale_input() {
  if (soundFromMic[kPipeRead] >= 0) {
    // One read of at most 1 << 20 = 1,048,576 bytes, not a loop as in drain, which needs a
    // non-blocking descriptor.
    std::vector<std::uint8_t> scratch(kStaleReadBytes);
    [[maybe_unused]] const ssize_t dropped = ::read(soundFromMic[kPipeRead], scratch.data(), scratch.size());
  }
  drain(gPipeVideoRemote[kPipeRead]);
  drain(gPipeVideoLocal[kPipeRead]);
}

void clear_audio_buffers(CParticipant& slot) {
  slot.receive_fill = 0;
  slot.send_length = 0;
}

std::string interface_text(const call& call_record) {
  // A local address under four characters counts as unset and gives an empty text. Otherwise a "*"
  // goes in front, which the log shows and bound_address takes off again.
  return std::strlen(call_record.local_ip) >= 4 ? std::string("*") + call_record.local_ip : std::string();
}

std::string_view bound_address(const std::string& interface) {
  // The view points into the caller's string, so that string must outlive the OpenRtpSession call.
  // The empty check comes first because substr(1) on an empty view throws.
  return interface.empty() ? std::string_view() : std::string_view(interface).substr(1);
}

bool open_audio(CParticipant& slot, const CPackage& command, const call& call_record, const AudioFormat& format) {
  const std::string interface = interface_text(call_record);
  std::printf("inet: <%s>\n", interface.c_str());
  std::printf("rtp audio port=L/R %d,%d\n", command.audio_port_or_key, call_record.remote_audio_port);
  std::printf("rtp addr:%s\n", call_record.remote_audio_ip);
  // The session keeps a bare pointer to receive_target, so the target must exist before this call
  // and stay until the session is closed.
  slot.audio_session = OpenRtpSession({.remote_ip = call_record.remote_audio_ip,
                                       .remote_port = call_record.remote_audio_port,
                                       .local_port = command.audio_port_or_key,
                                       .local_ip = bound_address(interface),
                                       .rtcp_bandwidth = format.rtcp_bandwidth,
                                       .payload_type = call_record.audio_payload,
                                       .user_data = slot.receive_target.get(),
                                       .on_new_source = on_new_audio_source});
  if (slot.audio_session == nullptr) {
    std::fprintf(stderr, "Could not initialize session for %s port %d\n", call_record.remote_audio_ip,
                 call_record.remote_audio_port);
    return false;
  }
  std::printf("audio connected.\n");
  return true;
}

void open_video(CParticipant& slot, const CPackage& command, call& call_record) {
  if (!make_non_blocking_pipe(slot.video_pipe)) {
    return;
  }
  const std::string interface = interface_text(call_record);
  // The user data here is the slot itself, not a ReceiveTarget as for audio;
  // rtp_video_event_handler casts it back to CParticipant. The slots sit in a static array, so the
  // address stays good.
  slot.video_session = OpenRtpSession({.remote_ip = call_record.remote_audio_ip,
                                       .remote_port = call_record.remote_video_port,
                                       .local_port = command.video_port,
                                       .local_ip = bound_address(interface),
                                       .rtcp_bandwidth = kVideoRtcpBandwidth,
                                       .payload_type = call_record.video_payload,
                                       .user_data = &slot,
                                       .on_new_source = on_new_video_source});
  if (slot.video_session == nullptr) {
    std::fprintf(stderr, "Could not initialize session for %s port %d\n", call_record.remote_audio_ip,
                 call_record.remote_video_port);
    // Gives the pipe back so that a slot without video holds no video descriptors. The call's
    // audio is not touched.
    close_slot_pipe(slot.video_pipe);
    return;
  }
  std::printf("video connected.\n");
  ::usleep(30000);
  std::printf("rtp video port L/R: %d,%d\n", command.video_port, call_record.remote_video_port);
  store_shared(call_record.video_active, 1);
  store_shared(call_record.video_session, slot.video_session.get());
  AttachVideoSession(slot);
  slot.video.video_payload = call_record.video_payload;
  // Payload 34 selects 1. With h264_payload 97 and video payload 97 the result is 2. The test for
  // > 0 keeps an unset H.264 payload of 0 from matching a video payload of 0. Any other payload
  // leaves sessionVideoCodec as it was.
  if (slot.video.video_payload == kH263PayloadType) {
    sessionVideoCodec = 1;
  } else if (slot.h264_payload > 0 && slot.h264_payload == slot.video.video_payload) {
    sessionVideoCodec = 2;
  }
}

CParticipant* first_free_slot() {
  // Takes the lowest free index: with slots 0 and 2 in use, the next call gets slot 1. Null means
  // that all five are taken.
  const auto free =
      std::find_if(gParticipants.begin(), gParticipants.end(), [](const CParticipant& slot) { return !slot.in_use(); });
  return free == gParticipants.end() ? nullptr : &*free;
}

}  // namespace

int CountParticipants() {
  return static_cast<int>(std::count_if(gParticipants.begin(), gParticipants.end(),
                                        [](const CParticipant& slot) { return slot.audio_session != nullptr; }));
}

int PublishedParticipants() { return published_participants.load(std::memory_order_acquire); }

int CountVideoParticipants() {
  return static_cast<int>(std::count_if(gParticipants.begin(), gParticipants.end(),
                                        [](const CParticipant& slot) { return slot.video_session != nullptr; }));
}

void InitParticipantsStorage() {
  for (CParticipant& slot : gParticipants) {
    // Sessions go before the pipes and receive targets, because an audio session's user data
    // points at the target.
    slot.audio_session = nullptr;
    slot.video_session = nullptr;
    close_slot_pipe(slot.audio_pipe);
    close_slot_pipe(slot.video_pipe);
    slot.video.remote_header_fill = slot.video.local_header_fill = 0;
    slot.video.remote_queue.fill = 0;
    AttachVideoSession(slot);
    clear_audio_buffers(slot);
    slot.audio_payload = 0;
    slot.video.video_payload = kH263PayloadType;
    slot.local_direction = kDirectionSendRecv;
    slot.file_reader.reset();
    slot.ext_mode = 0;
    slot.codec.reset();
    slot.receive_target.reset();
  }
  publish_count();
}

// Pointer distance from the array's start, so the third slot gives 2. The slot must be an element
// of gParticipants; a copy would give a meaningless index.
std::size_t SlotIndex(const CParticipant& slot) { return static_cast<std::size_t>(&slot - gParticipants.data()); }

CParticipant* AddNewParticipant(const CPackage* command, const std::filesystem::path& tones_folder) {
  if (command == nullptr || command->call_record == nullptr) {
    return nullptr;
  }
  call& call_record = *command->call_record;
  // Only the first call drops waiting input. With another call running, the same pipes carry its
  // live microphone and video data.
  if (CountParticipants() == 0) {
    drop_stale_input();
  }
  CParticipant* slot = first_free_slot();
  if (slot == nullptr) {
    return nullptr;
  }
  const AudioFormat format = audio_format_for(call_record.audio_payload, call_record.audio_rtpmap);
  slot->codec = ParticipantCodec::create(format);
  if (!slot->codec || !make_non_blocking_pipe(slot->audio_pipe)) {
    // The slot still looks free here, but may already hold a codec; the teardown copes with such a
    // half-built slot.
    RemoveParticipantSlot(*slot);
    return nullptr;
  }
  removeVideoGarbage(slot->video);
  clear_audio_buffers(*slot);
  slot->local_direction = call_record.local_direction;
  slot->ext_mode = call_record.ext_mode;
  if (slot->local_direction == kDirectionSendOnly) {
    slot->file_reader = std::make_unique<CAudioFileReader>();
    // A result of 0 means no usable tone file: the reader is dropped and set-up goes on without
    // one.
    if (slot->file_reader->InitAFReader(call_record.local_file, tones_folder) == 0) {
      slot->file_reader.reset();
    }
  }
  gSampleSize = format.frame_bytes;
  gInterval = format.interval_ms;
  slot->h264_payload = call_record.h264_payload;
  slot->h263_1998_payload = call_record.h263_1998_payload;
  slot->video_param = call_record.video_param;
  slot->receive_target =
      std::make_unique<ReceiveTarget>(ReceiveTarget{slot->audio_pipe[kPipeWrite].get(), SlotIndex(*slot)});

  if (!open_audio(*slot, *command, call_record, format)) {
    RemoveParticipantSlot(*slot);
    return nullptr;
  }
  store_shared(call_record.audio_session, slot->audio_session.get());
  publish_count();
  slot->audio_payload = call_record.audio_payload;
  // Cleared first, since open_video sets it to 1 only on success. A call without a remote video
  // port, or whose video fails to open, keeps 0 and still gets its slot.
  store_shared(call_record.video_active, 0);
  if (call_record.remote_video_port > 0) {
    open_video(*slot, *command, call_record);
  }
  return slot;
}

bool OpenParticipantVideo(CParticipant& slot, const CPackage& command, call& call_record) {
  open_video(slot, command, call_record);
  return slot.video_session != nullptr;
}

CParticipant* FindParticipant(const call* call_record) {
  RtpSession* const session = call_record != nullptr ? load_shared(call_record->audio_session) : nullptr;
  // Free slots hold a null audio session, so without this check a call with no session would match
  // the first free slot.
  if (session == nullptr) {
    return nullptr;
  }
  const auto found = std::find_if(gParticipants.begin(), gParticipants.end(),
                                  [session](const CParticipant& slot) { return slot.audio_session.get() == session; });
  return found == gParticipants.end() ? nullptr : &*found;
}

CParticipant* GetParticipant(int index) {
  if (index < 0 || index >= static_cast<int>(gParticipants.size())) {
    return nullptr;
  }
  return &gParticipants[static_cast<std::size_t>(index)];
}

void RemoveParticipantSlot(CParticipant& slot) {
  // Closing the session comes first, so that AttachVideoSession then sees null and clears both of
  // the packetizers' pointers.
  slot.video_session.reset();
  AttachVideoSession(slot);
  slot.video.video_payload = kH263PayloadType;
  removeVideoGarbage(slot.video);
  // Closed before the audio pipe and receive_target below, which its receive callback uses.
  slot.audio_session.reset();
  clear_audio_buffers(slot);
  slot.audio_payload = 0;
  close_slot_pipe(slot.audio_pipe);
  close_slot_pipe(slot.video_pipe);
  slot.local_direction = kDirectionSendRecv;
  slot.file_reader.reset();
  slot.ext_mode = 0;
  slot.codec.reset();
  slot.receive_target.reset();
  publish_count();
}

void RemoveAllParticipants() {
  for (CParticipant& slot : gParticipants) {
    // Free slots are torn down too, which changes nothing in the count.
    RemoveParticipantSlot(slot);
  }
}

}  // namespace media
