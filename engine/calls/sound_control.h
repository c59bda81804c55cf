// The sound control entry points: how the call engine, the request layer, the preferences and the main window reach
// the media engine. They create the engine on first need and answer sensibly while it does not exist.
//
// Ownership: gConference is made by os_sound_start or os_sound_start_rec and lives until the process ends; the call
// records passed in stay the call table's and must outlive the call's participant. Locks: main thread, without the
// stack's global lock required; the engine waits for its mixer thread's reply.
#pragma once

#include <memory>
#include <string>

#include "engine/calls/sound_participants.h"
#include "engine/media/call_record.h"
#include "engine/media/mixer/conference.h"

// The media engine; none until a call's media or a recording starts.
extern std::unique_ptr<media::CConference> gConference;

namespace engine {

// The application folder whose Tones folder (and the Tools beside it) the engine made here plays and converts from;
// read when the engine is made. The phone facade sets it from GetMySystemPath; empty (the default) leaves the engine
// without tones.
void set_sound_application_folder(const std::string& folder);

// Nothing; 0.
int os_sound_init();
// Creates the engine when there is none; a clear_mute above 0 clears the speaker mute; then AddVideo (video_only
// set) or AddParticipant. 0 when the engine took the call, -1 when its mixer could not take it.
int os_sound_start(call* record, int audio_port, int clear_mute, int video_port, int video_only);
// RemoveParticipant when the engine exists: its result; 0 without engine.
int os_sound_close(call* record);
// Speaker mute = the flag's lowest byte, when the engine exists.
void os_sound_mute(int flag);
// 1 when the engine exists and its speaker is muted, else 0.
int os_sound_ismute();
// 1 when the engine exists and its echo cancellation is on, else 0.
int os_sound_isec();
// The key's RFC 2833 event to every call, when the engine exists; keys without an event are dropped.
void os_sound_send_DTMF(char key);
// Creates the engine when there is none, clears the speaker mute and starts a recording in the folder.
void os_sound_start_rec(int format, const char* directory);
// Ends the recording, when the engine exists.
void os_sound_stop_rec();
// defaultEchoCancelation = the flag's lowest byte; the running engine's echo cancellation too.
void os_sound_ec(int flag);
// The engine's default echo cancellation, when it exists.
void os_sound_default_ec(int flag);

// RFC 2833 event code of a key ('0' to '9', '*', '#', 'A' to 'D'), -1 for keys without one.
constexpr int dtmf_event_code(char key) {
  if (key >= '0' && key <= '9') return key - '0';
  if (key == '*') return 10;
  if (key == '#') return 11;
  if (key >= 'A' && key <= 'D') return 12 + (key - 'A');
  return -1;
}

// A stand-in for the media engine's start and stop of a call's media, for tests that only check which media calls
// the call handlers make. Null puts the media engine back. The stand-in stays the caller's.
class sound_media_stand_in {
 public:
  virtual ~sound_media_stand_in() = default;
  virtual int start(call* record, int audio_port, int clear_mute, int video_port, int video_only) = 0;
  virtual int close(call* record) = 0;
};
void set_sound_media_stand_in(sound_media_stand_in* stand_in);

}  // namespace engine
