// Reads the sound server's sinks and sources into device lists.
#include "engine/media/sound/audio_device_list.h"

#include <algorithm>

#include "engine/media/sound/pulse_connection.h"

namespace media {
namespace {

// Asks the sound server for its default device name and its devices of one direction, and gathers
// both in a DeviceQuery that the callbacks reach through their user pointer. The default name has
// to arrive first, because each device is compared with it as it is added. The public lookups run
// a new query and then filter or search the result. Without a connection the result is empty,
// which they turn into an empty list, an empty device or id 0.
struct DeviceQuery {
  bool is_input;
  std::string default_name;
  std::vector<NAudioDevice> devices;
};

void collect_server_defaults(pa_context*, const pa_server_info* info, void* query) {
  auto* q = static_cast<DeviceQuery*>(query);
  if (info) {
    const char* name = q->is_input ? info->default_source_name : info->default_sink_name;
    // The server may report no default, and a std::string must not be built from a null pointer.
    q->default_name = name ? name : "";
  }
}

// The default flag is fixed here, by comparing server names, not descriptions. A device without a
// description shows its server name to the user instead.
void add_device(DeviceQuery& query, uint32_t index, const char* name, const char* description, uint32_t channels) {
  const std::string server_name = name ? name : "";
  query.devices.emplace_back(device_id_for_index(index), query.is_input, description ? description : server_name,
                             server_name, channels, server_name == query.default_name);
}

void collect_sink(pa_context*, const pa_sink_info* info, int eol, void* query) {
  // PulseAudio calls this once per sink with eol 0, then once more with a non-zero eol and no
  // entry, at the end of the list or on an error.
  if (eol == 0 && info) {
    add_device(*static_cast<DeviceQuery*>(query), info->index, info->name, info->description,
               info->sample_spec.channels);
  }
}

void collect_source(pa_context*, const pa_source_info* info, int eol, void* query) {
  // A monitor source is an output seen from the other side, not an input the user can speak into.
  if (eol == 0 && info && info->monitor_of_sink == PA_INVALID_INDEX) {
    add_device(*static_cast<DeviceQuery*>(query), info->index, info->name, info->description,
               info->sample_spec.channels);
  }
}

// Every device of the direction as the server lists it.
DeviceQuery query_devices(bool is_input) {
  DeviceQuery query{is_input, {}, {}};
  auto connection = PulseConnection::shared();
  if (!connection) {
    return query;
  }
  PulseConnection::Lock lock(*connection);
  auto* context = connection->context();
  // The callbacks write into the local query, so each request must be over before the next one
  // starts and before this function returns.
  connection->wait(pa_context_get_server_info(context, collect_server_defaults, &query));
  if (is_input) {
    connection->wait(pa_context_get_source_info_list(context, collect_source, &query));
  } else {
    connection->wait(pa_context_get_sink_info_list(context, collect_sink, &query));
  }
  return query;
}

}  // namespace

NAudioDevice::NAudioDevice(uint32_t id, bool is_input, std::string name, std::string server_name, uint32_t channels,
                           bool is_default)
    : iID(id),
      iIsInput(is_input),
      iName(std::move(name)),
      server_name_(std::move(server_name)),
      channels_(channels),
      iDefault(is_default) {}

NAudioDevice NAudioDevice::InitWithDevId(uint32_t id, bool is_input) {
  if (id == 0) {
    return {};
  }
  // Searches the unfiltered list, so a device with no channels can be found by its id although
  // GetDeviceList leaves it out.
  const auto devices = query_devices(is_input).devices;
  const auto found = std::find_if(devices.begin(), devices.end(), [id](const auto& d) { return d.Id() == id; });
  return found == devices.end() ? NAudioDevice{} : *found;
}

std::vector<NAudioDevice> NAudioDeviceList::GetDeviceList(bool is_input) {
  auto devices = query_devices(is_input).devices;
  std::erase_if(devices, [](const auto& device) { return device.CountChannels() == 0; });
  return devices;
}

uint32_t NAudioDeviceList::GetDevIdForName(bool is_input, const std::string& name) {
  if (name.empty()) {
    return 0;
  }
  const auto devices = GetDeviceList(is_input);
  const auto found = std::find_if(devices.begin(), devices.end(), [&](const auto& d) { return d.Name() == name; });
  return found == devices.end() ? 0 : found->Id();
}

// Also 0 when the server's default is a monitor source or has no channels, since neither is in the
// list searched here.
uint32_t NAudioDeviceList::DefaultDeviceID(bool is_input) {
  const auto devices = GetDeviceList(is_input);
  const auto found = std::find_if(devices.begin(), devices.end(), [](const auto& d) { return d.Default(); });
  return found == devices.end() ? 0 : found->Id();
}

}  // namespace media
