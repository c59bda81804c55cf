// The key-tone queue.
#include "engine/media/sound/tones_player.h"

#include <cctype>
#include <chrono>

namespace media {
namespace {

// Plays key tones one at a time from a queue of file paths whose front entry stays in place until
// its tone has ended or failed. PlayTone starts a tone itself only when nothing else is queued.
// Otherwise didFinishPlaying removes the finished entry and start_next prepares the following one,
// which a delayed main-thread task then starts.
constexpr auto kGapBetweenTones = std::chrono::milliseconds(35);

}  // namespace

std::string key_tone_file_name(char key) {
  const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(key)));
  const bool letter_a_to_d = upper >= 'A' && upper <= 'D';
  return std::string(1, upper) + (letter_a_to_d ? ".wav" : ".aiff");
}

NTonesPlayer::NTonesPlayer(MainThread& main_thread, const SystemPath& system_path)
    : main_thread_(main_thread), system_path_(system_path), alive_(std::make_shared<NTonesPlayer*>(this)) {}

NTonesPlayer::~NTonesPlayer() {
  alive_.reset();
  if (iPlayer && iPlayer->isPlaying()) {
    iPlayer->stop();
  }
  release_player();
}

void NTonesPlayer::PlayTone(char key, uint32_t device) {
  // One device serves the whole queue and is read when a player is made, so tones still without a
  // player go to the device of the latest key.
  iDevice = device;
  const std::string bundle = system_path_.GetMySystemPath();
  if (bundle.empty() || key == '\0') {
    return;
  }
  iArray.push_back(bundle + kTonesFolder + "/" + key_tone_file_name(key));
  // An earlier entry is playing or waiting out its gap, and its end will bring this one up.
  if (iArray.size() > 1) {
    return;
  }
  release_player();
  iPlayer = make_player(iArray.front());
  if (!iPlayer || !iPlayer->playWithVolume(kToneVolume)) {
    release_player();
    iArray.pop_front();
  }
}

void NTonesPlayer::didFinishPlaying(NSound&) {
  // The sender is the player released here; nothing of it is touched afterwards.
  if (!iArray.empty()) {
    iArray.pop_front();
  }
  release_player();
  start_next();
}

// The first queued tone that can be made, started after the gap; one that cannot is dropped so that the queue goes on.
void NTonesPlayer::start_next() {
  while (!iArray.empty()) {
    iPlayer = make_player(iArray.front());
    if (iPlayer) {
      break;
    }
    iArray.pop_front();
  }
  if (!iPlayer) {
    return;
  }
  // The entry stays at the front during the gap, so a key pressed in these 35 ms queues behind it
  // instead of starting at once.
  main_thread_.post_after(kGapBetweenTones, [alive = std::weak_ptr<NTonesPlayer*>(alive_)] {
    auto owner = alive.lock();
    if (!owner || !(*owner)->iPlayer) {
      return;
    }
    NTonesPlayer& self = **owner;
    // No tone started, so the queue is moved on here rather than by didFinishPlaying.
    if (!self.iPlayer->playWithVolume(kToneVolume)) {
      self.release_player();
      self.iArray.pop_front();
      self.start_next();
    }
  });
}

std::unique_ptr<NSound> NTonesPlayer::make_player(const std::string& path) {
  auto player = NSound::initWithContentsOfFile(path, iDevice, main_thread_);
  if (player) {
    player->setDelegate(this);
  }
  return player;
}

void NTonesPlayer::release_player() {
  if (iPlayer) {
    iPlayer->setDelegate(nullptr);
  }
  iPlayer.reset();
}

}  // namespace media
