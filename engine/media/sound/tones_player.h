#pragma once

// NTonesPlayer plays the tone of each dial key pressed, one after another: a key pressed while a tone plays waits in
// a queue and starts 35 ms after the tone before it ended.
//
// Main thread only.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "engine/media/sound/nsound.h"
#include "engine/media/sound/sound_host.h"

namespace media {

// The key tone's file name: the key upper-cased, ".wav" for the letters A to D (the star key comes as 'a'), ".aiff"
// for every other key (the hash key comes as 'h'): "A.wav", "H.aiff", "5.aiff".
std::string key_tone_file_name(char key);

// The tones' folder inside the application folder.
inline constexpr const char* kTonesFolder = "/Contents/Resources/Tones";

class NTonesPlayer : public NSoundDelegate {
 public:
  // Both must outlive the player.
  NTonesPlayer(MainThread& main_thread, const SystemPath& system_path);
  // Stops the tone playing and forgets the queue; a pending delayed start does nothing.
  ~NTonesPlayer() override;
  NTonesPlayer(const NTonesPlayer&) = delete;
  NTonesPlayer& operator=(const NTonesPlayer&) = delete;

  // Plays, or queues, the tone of `key` on output device `device` (0: the built-in output). A tone that cannot be
  // played is dropped from the queue and makes no sound.
  void PlayTone(char key, uint32_t device);

  void didFinishPlaying(NSound& sender) override;

  std::size_t queued() const { return iArray.size(); }

 private:
  static constexpr float kToneVolume = 15.0f;

  std::unique_ptr<NSound> make_player(const std::string& path);
  void release_player();
  void start_next();

  MainThread& main_thread_;
  const SystemPath& system_path_;
  uint32_t iDevice = 0;
  std::unique_ptr<NSound> iPlayer;
  // The first entry is the tone playing (or about to start).
  std::deque<std::string> iArray;
  // Delayed starts hold a weak copy and do nothing once the player is gone.
  std::shared_ptr<NTonesPlayer*> alive_;
};

}  // namespace media
