// The participant count and its source.
#include "engine/calls/sound_participants.h"

namespace engine {
namespace {

participant_count_source gParticipantCountSource = nullptr;

}  // namespace

int os_sound_count_participants() { return gParticipantCountSource != nullptr ? gParticipantCountSource() : 0; }

void set_participant_count_source(participant_count_source source) { gParticipantCountSource = source; }

}  // namespace engine
