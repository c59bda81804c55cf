// The sound control entry points over the media engine.
#include "engine/calls/sound_control.h"

#include <filesystem>
#include <string>
#include <string_view>

#include "engine/media/settings/media_settings.h"

// Routes sound calls to one shared conference, which is created on demand when a call or a
// recording starts. The other calls act on it only if it exists. An installed gMediaStandIn takes
// over start and close, and an installed count source answers for the number of participants, each
// independently of the other.
std::unique_ptr<media::CConference> gConference;

namespace engine {
namespace {

participant_count_source gParticipantCountSource = nullptr;
// Not owned: whoever installs it keeps it alive until another pointer or null is set.
sound_media_stand_in* gMediaStandIn = nullptr;
std::string gApplicationFolder;

constexpr std::string_view kTonesFolder = "Contents/Resources/Tones";

std::filesystem::path tones_folder() {
  // Without this check an empty folder would give the relative path "Contents/Resources/Tones",
  // resolved against the working directory.
  if (gApplicationFolder.empty()) return {};
  return std::filesystem::path(gApplicationFolder) / kTonesFolder;
}

media::CConference& conference() {
  if (gConference == nullptr) {
    gConference = std::make_unique<media::CConference>();
    // Copied once at creation, so set_sound_application_folder must run earlier; a later change
    // does not reach an existing conference.
    gConference->tones_folder_ = tones_folder();
  }
  return *gConference;
}

}  // namespace

void set_sound_application_folder(const std::string& folder) { gApplicationFolder = folder; }

int os_sound_init() { return 0; }

int os_sound_start(call* record, int audio_port, int clear_mute, int video_port, int video_only) {
  if (gMediaStandIn != nullptr) return gMediaStandIn->start(record, audio_port, clear_mute, video_port, video_only);
  media::CConference& engine = conference();
  // Only a positive value unmutes; 0 or a negative one leaves the mute as it is.
  if (clear_mute > 0) engine.speaker_mute_ = false;
  int participants =
      video_only != 0 ? engine.AddVideo(record, video_port) : engine.AddParticipant(record, audio_port, video_port);
  // Callers get success or failure, not the count: a result of 3 becomes 0, and -2 becomes -1.
  return participants < 0 ? -1 : 0;
}

int os_sound_close(call* record) {
  if (gMediaStandIn != nullptr) return gMediaStandIn->close(record);
  // Closing with no conference succeeds with 0 and does not create one.
  return gConference != nullptr ? gConference->RemoveParticipant(record) : 0;
}

int os_sound_count_participants() {
  if (gParticipantCountSource != nullptr) return gParticipantCountSource();
  return gConference != nullptr ? gConference->ParticipantsNumber() : 0;
}

void set_participant_count_source(participant_count_source source) { gParticipantCountSource = source; }

void set_sound_media_stand_in(sound_media_stand_in* stand_in) { gMediaStandIn = stand_in; }

void os_sound_mute(int flag) {
  // Only the low byte counts, so 1 mutes and 256 unmutes. Without a conference the request is
  // dropped.
  if (gConference != nullptr) gConference->speaker_mute_ = (flag & 0xFF) != 0;
}

int os_sound_ismute() { return gConference != nullptr && gConference->speaker_mute_ ? 1 : 0; }

int os_sound_isec() { return gConference != nullptr && gConference->echo_cancellation_ ? 1 : 0; }

void os_sound_send_DTMF(char key) {
  int code = dtmf_event_code(key);
  // A negative code marks a key without a DTMF event, which is ignored.
  if (gConference != nullptr && code >= 0) gConference->SendDTMF(static_cast<std::uint8_t>(code));
}

void os_sound_start_rec(int format, const char* directory) {
  media::CConference& engine = conference();
  engine.speaker_mute_ = false;
  engine.StartRec(format, directory);
}

void os_sound_stop_rec() {
  if (gConference != nullptr) gConference->StopRec();
}

void os_sound_ec(int flag) {
  defaultEchoCancelation = flag & 0xFF;
  if (gConference != nullptr) gConference->echo_cancellation_ = flag != 0;
}

void os_sound_default_ec(int flag) {
  if (gConference != nullptr) gConference->iDefaultEC = flag != 0;
}

}  // namespace engine
