// NPhone's ring and tone file player: one file at a time, repeated after a pause until stopped.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/calls/phone.h"

namespace engine {
namespace {

constexpr std::string_view kRingToneFolder = "Contents/RingTone";
constexpr std::string_view kTonesFolder = "Contents/Resources/Tones";

}  // namespace

std::string join_path(std::string_view folder, std::string_view name) {
  while (!folder.empty() && folder.back() == '/') folder.remove_suffix(1);
  while (!name.empty() && name.front() == '/') name.remove_prefix(1);
  return std::string(folder) + "/" + std::string(name);
}

void NPhone::PlayFile(const char* name, float delay, bool full_path, std::uint32_t output, float volume) {
  if (name == nullptr || name[0] == '\0') return;
  const std::string bundle = services_.system_path.GetMySystemPath();
  if (bundle.empty() || iFilePlayer != nullptr) return;
  const std::string path = join_path(join_path(bundle, full_path ? kRingToneFolder : kTonesFolder), name);
  if (!full_path && !shipped_tone_present(path)) return;
  iFilePlayer = media::NSound::initWithContentsOfFile(path, output, services_.main_thread);
  if (iFilePlayer == nullptr) return;
  iSoundDelay = delay;
  iFilePlayer->setDelegate(this);
  iFilePlayer->playWithVolume(volume);
}

// The shipped tones do not change while the program runs: one that is missing is looked for and reported once, not
// at every call that would ring with it.
bool NPhone::shipped_tone_present(const std::string& path) {
  if (missing_tones_.count(path) != 0) return false;
  std::error_code error;
  if (std::filesystem::is_regular_file(path, error)) return true;
  missing_tones_.insert(path);
  std::printf("sound: no tone file %s\n", path.c_str());
  return false;
}

void NPhone::didFinishPlaying(media::NSound&) {
  if (iSoundDelay == 0) return StopPlayingFile();
  const auto pause = std::chrono::milliseconds(static_cast<long long>(iSoundDelay * 1000));
  pending_repeat_ = services_.main_thread.post_after(pause, [this] {
    pending_repeat_ = 0;
    if (iFilePlayer != nullptr) iFilePlayer->play();
  });
}

void NPhone::StopPlayingFile() {
  if (iFilePlayer == nullptr) return;
  if (pending_repeat_ != 0) services_.main_thread.cancel_delayed(pending_repeat_);
  pending_repeat_ = 0;
  iFilePlayer->setDelegate(nullptr);
  if (iFilePlayer->isPlaying()) iFilePlayer->stop();
  iFilePlayer.reset();
}

}  // namespace engine
