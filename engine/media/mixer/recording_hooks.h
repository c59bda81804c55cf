// Where the mixer and the engine hand audio to the call recorder (engine/media/recorder) and start and finish it.
//
// The start and finish hooks run on the mixer thread while it runs (commands 6 and 7), else on the main thread; the
// stream hooks run on the mixer thread. The engine owns the recorder they make (CConference::recorder_).
#pragma once

#include <cstddef>
#include <cstdint>

namespace media {

class CConference;
class CCallRecorder;

// Finishes a running recording, then makes a new recorder from the engine's format and directory; it finds the hold
// beep and the converter in the Resources folder around the engine's Tones folder.
void StartRecording(CConference& engine);
// When the engine has a recorder: ConvertToOutputFormat, delete it, clear the field.
void FinishRecording(CConference& engine);
// The stream hooks do nothing without a recorder.
// The far-end mix of a round (what the speaker is given, also while muted).
void RecorderWriteInputStream(CCallRecorder* recorder, const std::int16_t* samples, std::size_t bytes);
// The microphone frame sent in a round, after echo cancellation.
void RecorderWriteOutputStream(CCallRecorder* recorder, const std::int16_t* samples, std::size_t bytes);
// Once per stretch of rounds in which no participant took the microphone.
void RecorderAddHoldSignal(CCallRecorder* recorder);

}  // namespace media
