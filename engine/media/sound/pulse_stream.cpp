// Opening, corking, moving and adjusting one stream on the sound server.
#include "engine/media/sound/pulse_stream.h"

#include <cstdio>

namespace media {
namespace {

// One sample is 2 bytes, so 16 bytes last 1 ms and a 640-byte buffer lasts 40 ms.
constexpr pa_sample_spec kStreamFormat = {PA_SAMPLE_S16NE, kStreamRate, 1};

// The value -1 leaves a field to the server. Only the field that matters for the direction gets
// `bytes`: playback with 640 sets tlength to 640 and leaves fragsize at -1, record does the
// reverse.
pa_buffer_attr buffer_for(PulseStream::Direction direction, uint32_t bytes) {
  pa_buffer_attr attr;
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.tlength = direction == PulseStream::Direction::kPlayback ? bytes : static_cast<uint32_t>(-1);
  attr.prebuf = static_cast<uint32_t>(-1);
  attr.minreq = static_cast<uint32_t>(-1);
  attr.fragsize = direction == PulseStream::Direction::kRecord ? bytes : static_cast<uint32_t>(-1);
  return attr;
}

int connect(pa_stream* stream, PulseStream::Direction direction, const std::string& device, uint32_t buffer_bytes) {
  const auto attr = buffer_for(direction, buffer_bytes);
  // Starting corked lets the caller choose device and gain before any sound flows. ADJUST_LATENCY
  // asks the server to fit the device's latency to the requested buffer, and the two timing flags
  // keep the figures fresh that latency() reads.
  const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY |
                                                    PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_INTERPOLATE_TIMING);
  const char* name = device.empty() ? nullptr : device.c_str();
  if (direction == PulseStream::Direction::kPlayback) {
    return pa_stream_connect_playback(stream, name, &attr, flags, nullptr, nullptr);
  }
  return pa_stream_connect_record(stream, name, &attr, flags);
}

}  // namespace

std::unique_ptr<PulseStream> PulseStream::open(PulseConnection& connection, Direction direction, const char* title,
                                               const std::string& device, uint32_t buffer_bytes,
                                               pa_stream_request_cb_t on_request, void* userdata) {
  pa_stream* stream = pa_stream_new(connection.context(), title, &kStreamFormat, nullptr);
  if (!stream) {
    std::fprintf(stderr, "sound: cannot make the %s stream: %s\n", title, pulse_error(connection.context()));
    return nullptr;
  }
  // From here on the early returns close the stream through `owned`. The constructor also installs
  // the state callback, which has to be in place before connecting or the wait below might not be
  // woken.
  auto owned = std::make_unique<PulseStream>(Token{}, connection, stream, direction);
  if (direction == Direction::kPlayback) {
    // The callback can run before open() returns, because the wait below releases the lock.
    // Whatever `userdata` points to must therefore be ready before open() is called.
    pa_stream_set_write_callback(stream, on_request, userdata);
  } else {
    pa_stream_set_read_callback(stream, on_request, userdata);
  }
  if (connect(stream, direction, device, buffer_bytes) < 0) {
    std::fprintf(stderr, "sound: cannot open the %s stream: %s\n", title, pulse_error(connection.context()));
    return nullptr;
  }
  // Connecting only sends the request. The state leaves CREATING for READY or for a failure, and
  // on_state wakes this wait in both cases.
  connection.wait_until([stream] { return pa_stream_get_state(stream) != PA_STREAM_CREATING; });
  if (pa_stream_get_state(stream) != PA_STREAM_READY) {
    std::fprintf(stderr, "sound: the server refused the %s stream: %s\n", title, pulse_error(connection.context()));
    return nullptr;
  }
  return owned;
}

PulseStream::PulseStream(Token, PulseConnection& connection, pa_stream* stream, Direction direction)
    : connection_(connection), stream_(stream), direction_(direction) {
  pa_stream_set_state_callback(stream_, on_state, &connection_);
}

PulseStream::~PulseStream() {
  // The callbacks are detached before disconnecting, so the state change that follows reaches
  // nobody. The caller's lock keeps the server thread out until the last step.
  pa_stream_set_state_callback(stream_, nullptr, nullptr);
  pa_stream_set_write_callback(stream_, nullptr, nullptr);
  pa_stream_set_read_callback(stream_, nullptr, nullptr);
  // A stream that has already failed or ended cannot be disconnected, only released.
  if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) {
    pa_stream_disconnect(stream_);
  }
  pa_stream_unref(stream_);
}

void PulseStream::on_state(pa_stream*, void* connection) { static_cast<PulseConnection*>(connection)->signal(); }

bool PulseStream::cork(bool corked) {
  // The server thread writes into this local variable, which is valid because wait() returns only
  // after the operation has ended. Both tests are needed: the first catches a request that was not
  // made or was cancelled, the second one the server refused.
  PulseSuccess success;
  return connection_.wait(pa_stream_cork(stream_, corked ? 1 : 0, PulseSuccess::on_stream, &success)) &&
         success.value != 0;
}

bool PulseStream::flush() {
  PulseSuccess success;
  return connection_.wait(pa_stream_flush(stream_, PulseSuccess::on_stream, &success)) && success.value != 0;
}

bool PulseStream::move_to(uint32_t server_index) {
  PulseSuccess success;
  // This index names the stream, while `server_index` names the target device. The server numbers
  // playback streams (sink inputs) and record streams (source outputs) separately, hence the two
  // calls.
  const uint32_t own = pa_stream_get_index(stream_);
  pa_operation* operation = direction_ == Direction::kPlayback
                                ? pa_context_move_sink_input_by_index(connection_.context(), own, server_index,
                                                                      PulseSuccess::on_context, &success)
                                : pa_context_move_source_output_by_index(connection_.context(), own, server_index,
                                                                         PulseSuccess::on_context, &success);
  return connection_.wait(operation) && success.value != 0;
}

uint32_t PulseStream::device_index() const { return pa_stream_get_device_index(stream_); }

bool PulseStream::set_gain(double gain) {
  pa_cvolume volume;
  // Converts a linear factor to the server's cubic volume scale: 1.0 becomes PA_VOLUME_NORM, and
  // 0.125 becomes half of it, as 0.5 cubed is 0.125. One channel, because the stream is mono. The
  // request addresses a sink input, so it suits playback streams only.
  pa_cvolume_set(&volume, 1, pa_sw_volume_from_linear(gain));
  PulseSuccess success;
  return connection_.wait(pa_context_set_sink_input_volume(connection_.context(), pa_stream_get_index(stream_), &volume,
                                                           PulseSuccess::on_context, &success)) &&
         success.value != 0;
}

std::optional<std::chrono::microseconds> PulseStream::latency() const {
  pa_usec_t usec = 0;
  int negative = 0;
  // Fails as long as no timing data has arrived from the server, which gives an empty result
  // rather than a zero.
  if (pa_stream_get_latency(stream_, &usec, &negative) < 0) {
    return std::nullopt;
  }
  // The sign comes separately from the amount, so a figure of 300 flagged negative is reported as
  // 0, not 300.
  return std::chrono::microseconds(negative ? 0 : static_cast<int64_t>(usec));
}

}  // namespace media
