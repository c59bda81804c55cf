// Choosing the sound device's input and output, with the fallback to the default and then to the first device.
#include <vector>

#include "engine/media/sound/audio_device_list.h"
#include "engine/media/sound/sound_device.h"

namespace media {

int SoundDevice::SetInputDeviceAsCurrent(uint32_t id) { return select_device(Unit::kCapture, id); }

int SoundDevice::SetOutputDeviceAsCurrent(uint32_t id) { return select_device(Unit::kPlayback, id); }

void SoundDevice::SetCurrentDevices(uint32_t input, uint32_t output) {
  SetInputDeviceAsCurrent(input);
  SetOutputDeviceAsCurrent(output);
}

// Tries `id` (0: the default), then the default device, then the first listed one.
int SoundDevice::select_device(Unit unit, uint32_t id) {
  if (!connection_) {
    return -1;
  }
  const bool is_input = unit == Unit::kCapture;
  // The lists are read before the lock is taken: reading them takes it too.
  const uint32_t default_id = NAudioDeviceList::DefaultDeviceID(is_input);
  const std::vector<NAudioDevice> devices = NAudioDeviceList::GetDeviceList(is_input);
  std::vector<uint32_t> candidates = {id == 0 ? default_id : id, default_id};
  if (!devices.empty()) {
    candidates.push_back(devices.front().Id());
  }
  PulseConnection::Lock lock(*connection_);
  auto& stream = is_input ? capture_ : playback_;
  if (!stream) {
    return -1;
  }
  for (const uint32_t candidate : candidates) {
    if (candidate != 0 && stream->move_to(server_index_for_id(candidate))) {
      (is_input ? iInputDevice : iOutputDevice) = candidate;
      return 0;
    }
  }
  return -PA_ERR_NOENTITY;
}

}  // namespace media
