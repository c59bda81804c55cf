// NPhone: the phone facade that the SIP manager creates once and keeps for the life of the process. It owns the SIP
// event looper, the sound device and the player of ring and tone files, makes and closes the process-wide media pipes
// (engine/media/pipes/media_pipes.h), and initialises gPhoneConfig (engine/calls/phone_config.h).
//
// Threads: every operation runs on the main thread, without the stack's lock held. Ownership: the facade owns the
// looper, the device and the player; the services are the caller's and must outlive the facade.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "engine/calls/main_looper.h"
#include "engine/calls/phone_services.h"
#include "engine/media/sound/nsound.h"
#include "engine/media/sound/sound_device.h"

namespace engine {

class NPhone : public media::NSoundDelegate {
 public:
  // init: clears gPhoneConfig, mode word 1, SIP port 5060 and then the "sipPort" setting; no device, player or looper.
  explicit NPhone(const PhoneServices& services);
  // initWithData: init, then the identity text "identity", transport word UDP and mode word 6.
  static std::unique_ptr<NPhone> initWithData(const PhoneServices& services);
  // dealloc: stops the played file, then releases the looper (which quits the stack) and the device.
  ~NPhone() override;
  NPhone(const NPhone&) = delete;
  NPhone& operator=(const NPhone&) = delete;

  // Replaces the looper by a new one for the delegate, which starts the stack and the SIP event thread when the
  // identity text is set: YES. The delegate must outlive the facade.
  bool StartCommunication(SipManager& delegate);

  // Makes each of the three video pipes that is closed, non-blocking; StopVideo closes them (-1), once.
  void StartVideo();
  void StopVideo();

  // A new sound device (its streams opened, not rendering) and the eight pipes of a sound start. Called again while a
  // device exists (SIP starting again after a wake), it keeps the pipes and replaces only the device.
  void StartSound();
  // Closes and releases the device and, when there was one, closes the eight pipes (-1); a second call does nothing.
  void StopSound();
  // Makes sure the device runs for a call: without a device StartSound (not rendering); with a running one nothing;
  // else a fresh device on the same pipes at the stored "outVolume", rendering.
  void RestartAD();

  // Plays the named file of the application folder's "Contents/RingTone" (full_path set) or
  // "Contents/Resources/Tones", on the output device with the volume, repeated `delay` seconds after each end (0:
  // once). Nothing while a file plays, without a name or application folder, or when the file cannot be opened. A
  // tone of "Contents/Resources/Tones" found missing is reported once and not looked for again.
  void PlayFile(const char* name, float delay, bool full_path, std::uint32_t output, float volume);
  // Stops the file, cancels a pending repetition and releases the player.
  void StopPlayingFile();
  // NSound's end of file: plays it again after the delay, or releases the player.
  void didFinishPlaying(media::NSound& sender) override;

  // The device (none before StartSound); the SIP manager and the main window mute, set the volume and switch devices
  // through it.
  media::SoundDevice* SoundDevice() { return iSoundDevice.get(); }
  NMainLooper* MainLooper() { return iMainLooper.get(); }
  bool FilePlaying() const { return iFilePlayer != nullptr; }

 private:
  void make_device();
  void replace_device();
  bool shipped_tone_present(const std::string& path);

  PhoneServices services_;
  int phone_online_status = 2;  // nothing reads it
  std::unique_ptr<media::SoundDevice> iSoundDevice;
  std::unique_ptr<media::NSound> iFilePlayer;
  float iSoundDelay = 0;
  media::MainThread::DelayedId pending_repeat_ = 0;
  std::set<std::string> missing_tones_;
  std::unique_ptr<NMainLooper> iMainLooper;
};

// The folder and the name joined with exactly one "/" between them, however each ends and begins.
std::string join_path(std::string_view folder, std::string_view name);

}  // namespace engine
