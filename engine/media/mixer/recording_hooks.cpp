// The recorder hooks, empty until the call recorder is built.
#include "engine/media/mixer/recording_hooks.h"

#include "engine/media/mixer/conference.h"

namespace media {

void StartRecording(CConference& engine) { FinishRecording(engine); }

void FinishRecording(CConference& /*engine*/) {}

void RecorderWriteInputStream(CCallRecorder* /*recorder*/, const std::int16_t* /*samples*/, std::size_t /*bytes*/) {}

void RecorderWriteOutputStream(CCallRecorder* /*recorder*/, const std::int16_t* /*samples*/, std::size_t /*bytes*/) {}

void RecorderAddHoldSignal(CCallRecorder* /*recorder*/) {}

}  // namespace media
