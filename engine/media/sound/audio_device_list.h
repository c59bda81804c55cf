#pragma once

// The sound server's devices as the phone sees them: inputs (sources, monitors left out) and outputs (sinks), each
// with an id, the description the user sees as its name and whether it is the server's default of its direction.
//
// Device ids are the server's device index plus 1, so that 0 means none (or "the default" where an operation says so).
// Ids are only valid until the server's device list changes; settings keep names and turn them into ids at each use.
// All operations run on the main thread; each asks the server anew and keeps nothing.

#include <cstdint>
#include <string>
#include <vector>

namespace media {

class NAudioDevice {
 public:
  NAudioDevice() = default;
  NAudioDevice(uint32_t id, bool is_input, std::string name, std::string server_name, uint32_t channels,
               bool is_default);

  // The device with this id in this direction as the server has it now; a device with id 0 when there is none.
  static NAudioDevice InitWithDevId(uint32_t id, bool is_input);

  uint32_t Id() const { return iID; }
  // A device the server had (id not 0).
  bool Valid() const { return iID != 0; }
  bool IsInput() const { return iIsInput; }
  // Writes the description into `name` when `name` is still empty; a name already there stays.
  void GetName(std::string& name) const {
    if (name.empty()) name = iName;
  }
  // The description, e.g. "Built-in Audio Analog Stereo".
  const std::string& Name() const { return iName; }
  // The server's own name, used to open streams on it.
  const std::string& ServerName() const { return server_name_; }
  uint32_t CountChannels() const { return channels_; }
  bool Default() const { return iDefault; }

 private:
  uint32_t iID = 0;
  bool iIsInput = false;
  std::string iName;
  std::string server_name_;
  uint32_t channels_ = 0;
  bool iDefault = false;
};

class NAudioDeviceList {
 public:
  // The devices of a direction with at least one channel, in the server's order; none when no server answers.
  static std::vector<NAudioDevice> GetDeviceList(bool is_input);

  // The id of the first such device whose name equals `name` exactly; 0 for an empty name (without asking the
  // server) or when none matches.
  static uint32_t GetDevIdForName(bool is_input, const std::string& name);

  // The id of the server's default device of a direction, 0 when there is none.
  static uint32_t DefaultDeviceID(bool is_input);
};

// Server index <-> device id.
inline constexpr uint32_t device_id_for_index(uint32_t server_index) { return server_index + 1; }
inline constexpr uint32_t server_index_for_id(uint32_t id) { return id - 1; }

}  // namespace media
