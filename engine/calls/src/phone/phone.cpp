// NPhone: gPhoneConfig, the looper, the sound device and the media pipes.
#include "engine/calls/phone.h"

#include <cstring>

#include "engine/calls/phone_config.h"
#include "engine/calls/sound_control.h"
#include "engine/media/pipes/media_pipes.h"
#include "engine/media/settings/setting_keys.h"

// Sets up the global phone configuration and starts, swaps and stops the sound device and the
// media pipes. The constructor fills gPhoneConfig and passes the application folder to the sound
// control. Sound pipes are made with the first device and closed by StopSound; a device swapped in
// between leaves them open.
engine::phone_config gPhoneConfig;

namespace engine {
namespace {

constexpr int kModeInit = 1;
constexpr int kModeWithData = 6;
constexpr int kDefaultSipPort = 5060;

}  // namespace

NPhone::NPhone(const PhoneServices& services) : services_(services) {
  // Clears every field, so it has to come before the assignments; constructing another NPhone
  // wipes the shared configuration again.
  std::memset(&gPhoneConfig, 0, sizeof gPhoneConfig);
  gPhoneConfig.mode = kModeInit;
  const int stored_port = services.settings.int_setting(setting::kSipPort);
  // A stored port of 0 or below counts as unset: 0 gives 5060, while 5070 is kept.
  gPhoneConfig.sip_port = stored_port > 0 ? stored_port : kDefaultSipPort;
  set_sound_application_folder(services.system_path.GetMySystemPath());
}

std::unique_ptr<NPhone> NPhone::initWithData(const PhoneServices& services) {
  // The constructor zeroes gPhoneConfig and sets mode 1, so the values below must be written after
  // it.
  auto phone = std::make_unique<NPhone>(services);
  std::strcpy(gPhoneConfig.identity, "identity");
  gPhoneConfig.transport = PHONE_TRANSPORT_UDP;
  gPhoneConfig.mode = kModeWithData;
  return phone;
}

NPhone::~NPhone() {
  // Cancels a pending repeat, whose callback holds this object's pointer.
  StopPlayingFile();
  iMainLooper.reset();
}

bool NPhone::StartCommunication(SipManager& delegate) {
  // Destroys the old looper before its successor is built; assignment alone would let both exist
  // for a while.
  iMainLooper.reset();
  iMainLooper = NMainLooper::initWithDelegate(delegate, services_);
  return true;
}

void NPhone::StartVideo() { media::make_video_pipes(); }

void NPhone::StopVideo() { media::close_video_pipes(); }

void NPhone::make_device() {
  iSoundDevice = std::make_unique<media::SoundDevice>(services_.settings);
  iSoundDevice->CreateDefaultAU();
  iSoundDevice->TestDefaultAU();
}

// The mixer thread may be using the pipes, so only the device changes.
void NPhone::replace_device() {
  iSoundDevice->CloseDefaultAUButPipes();
  iSoundDevice.reset();
  make_device();
}

void NPhone::StartSound() {
  if (iSoundDevice != nullptr) return replace_device();
  make_device();
  media::make_sound_pipes();
}

void NPhone::StopSound() {
  if (iSoundDevice == nullptr) return;
  iSoundDevice->CloseDefaultAU();
  iSoundDevice.reset();
  media::close_sound_pipes();
}

void NPhone::RestartAD() {
  if (iSoundDevice == nullptr) return StartSound();
  if (iSoundDevice->IsRunning()) return;
  replace_device();
  // The device is new, so the volume is read from the settings again before rendering begins.
  iSoundDevice->SetVolume(services_.settings.float_setting(setting::kOutVolume));
  iSoundDevice->StartRendering();
}

}  // namespace engine
