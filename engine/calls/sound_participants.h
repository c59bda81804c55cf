// The media engine's participant count, as the SDP code and call_ack read it to give calls distinct ports.
//
// Locks: none; main thread. The count comes from the media engine (sound_control.h); tests may give a source of
// their own.
#pragma once

namespace engine {

// The number of participants the media engine runs: the source's when one is set, else the engine's, 0 without
// engine (none is created here).
int os_sound_count_participants();

// A count source in place of the engine's; null puts the engine back.
using participant_count_source = int (*)();
void set_participant_count_source(participant_count_source source);

}  // namespace engine
