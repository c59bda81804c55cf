// The media engine's participant count, as the SDP code reads it to give conference calls distinct ports.
//
// Locks: none; main thread. The sound control entry points give the source; until then the count is 0.
#pragma once

namespace engine {

// The number of participants the media engine runs, 0 without a source.
int os_sound_count_participants();

// Where the count comes from; null puts the empty source (0) back.
using participant_count_source = int (*)();
void set_participant_count_source(participant_count_source source);

}  // namespace engine
