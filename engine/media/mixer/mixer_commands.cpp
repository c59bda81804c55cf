// The mixer's side of the command channel: one command read whole, carried out, and answered with the count.
#include <unistd.h>

#include <cerrno>

#include "engine/media/dtmf/dtmf_queue.h"
#include "engine/media/mixer/mixer_thread.h"
#include "engine/media/mixer/participant_slots.h"
#include "engine/media/mixer/recording_hooks.h"
#include "engine/media/mixer/video_hooks.h"
#include "engine/media/pipes/media_pipes.h"

namespace media {
namespace {

void write_video_control(std::uint8_t on) {
  if (gPipeVideoLocalControl[kPipeWrite] >= 0) {
    [[maybe_unused]] const ssize_t written = ::write(gPipeVideoLocalControl[kPipeWrite], &on, 1);
  }
}

void add_participant(MixerState& state, const CPackage& command) {
  // What the thread read from the microphone before the first call joined is as old as what waits in the pipe.
  if (CountParticipants() == 0) {
    state.microphone_fill = 0;
  }
  const CParticipant* slot = AddNewParticipant(&command, state.engine->tones_folder_);
  if (slot != nullptr && slot->video_session != nullptr) {
    write_video_control(1);
  }
}

void remove_participant(const CPackage& command) {
  CParticipant* slot = FindParticipant(command.call_record);
  if (slot == nullptr) {
    return;
  }
  if (slot->video_session != nullptr && CountVideoParticipants() == 1) {
    write_video_control(0);
  }
  RemoveParticipantSlot(*slot);
  store_shared(command.call_record->audio_session, nullptr);
}

// False for a type outside the table, which gets no reply.
bool carry_out(MixerState& state, const CPackage& command) {
  switch (command.type) {
    case kCommandAddParticipant:
      add_participant(state, command);
      return true;
    case kCommandRemoveParticipant:
      remove_participant(command);
      return true;
    case kCommandRemoveAllParticipants:
      RemoveAllParticipants();
      return true;
    case kCommandStopThread:
      RemoveAllParticipants();
      state.stop = true;
      return true;
    case kCommandQueueDTMF:
      AddDTMF(static_cast<std::uint8_t>(command.audio_port_or_key & 0xFF));
      return true;
    case kCommandStartRecording:
      StartRecording(*state.engine);
      return true;
    case kCommandStopRecording:
      FinishRecording(*state.engine);
      return true;
    case kCommandAddVideo:
      if (AddVideoToParticipant(command)) {
        write_video_control(1);
      }
      return true;
    default:
      return false;
  }
}

}  // namespace

void ServeCommand(MixerState& state) {
  CPackage command{};
  ssize_t got;
  do {
    got = ::read(gPipeToMixer[kPipeRead], &command, sizeof command);
  } while (got < 0 && errno == EINTR);
  if (got != static_cast<ssize_t>(sizeof command) || !carry_out(state, command)) {
    return;
  }
  const CReply reply{command.sequence, CountParticipants()};
  [[maybe_unused]] const ssize_t written = ::write(gPipeFromMixer[kPipeWrite], &reply, sizeof reply);
}

}  // namespace media
