// Setting up and tearing down participant slots (commands 1 to 4). Mixer thread only; the slots own what these make.
#pragma once

#include <cstddef>
#include <filesystem>

#include "engine/media/mixer/conference.h"
#include "engine/media/mixer/participant.h"

namespace media {

// Sets up the first free slot for the command's call: its codec, file reader, audio pipe, audio session and, when
// the call has a remote video port, its video session. Writes the call's `audio_session`, `video_session` and
// `video_active`. The call's `local_file` is looked up in `tones_folder`. The slot, or null for a null command or
// call, no free slot, or an audio session that cannot open.
CParticipant* AddNewParticipant(const CPackage* command, const std::filesystem::path& tones_folder);

// Opens the video pipe and session of a slot for the command's video port and the call's remote video port (with
// the retry on the local address), writes the call's `video_active` and `video_session`. False when either cannot
// open; the slot then has no video.
bool OpenParticipantVideo(CParticipant& slot, const CPackage& command, call& call_record);

// The slot whose audio session is the call's, or null.
CParticipant* FindParticipant(const call* call_record);

// The slot at index 0 to 4, else null.
CParticipant* GetParticipant(int index);

// Tears one slot down: BYE on both sessions, pipes closed, buffers cleared, reader and codec gone.
void RemoveParticipantSlot(CParticipant& slot);

// Tears every slot down.
void RemoveAllParticipants();

// Index of a slot of gParticipants.
std::size_t SlotIndex(const CParticipant& slot);

}  // namespace media
