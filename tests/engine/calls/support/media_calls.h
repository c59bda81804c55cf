// A recording stand-in for the media engine behind os_sound_start and os_sound_close, installed for its lifetime.
#pragma once

#include <string>
#include <vector>

#include "engine/calls/sound_control.h"

namespace calls_test {

struct media_call {
  bool start;  // false for a close
  call* record;
  int audio_port;
  int clear_mute;
  int video_port;
  std::string local_file;  // the record's tone file when the call was made
};

class MediaCalls : public engine::sound_media_stand_in {
 public:
  MediaCalls() { engine::set_sound_media_stand_in(this); }
  ~MediaCalls() override { engine::set_sound_media_stand_in(nullptr); }
  MediaCalls(const MediaCalls&) = delete;
  MediaCalls& operator=(const MediaCalls&) = delete;

  int start(call* record, int audio_port, int clear_mute, int video_port, int) override {
    calls.push_back({true, record, audio_port, clear_mute, video_port, record->local_file});
    return 0;
  }
  int close(call* record) override {
    calls.push_back({false, record, 0, 0, 0, record->local_file});
    return 0;
  }
  int starts() const { return count(true); }
  int closes() const { return count(false); }

  std::vector<media_call> calls;

 private:
  int count(bool start) const {
    int found = 0;
    for (const media_call& call : calls) found += call.start == start ? 1 : 0;
    return found;
  }
};

}  // namespace calls_test
