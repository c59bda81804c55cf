#pragma once

// One 8000 Hz 16-bit mono stream on the sound server, playback or record, opened corked. The server converts to the
// device's own rate and format.
//
// Every operation, the destructor included, expects the caller to hold the connection's lock (PulseConnection::Lock);
// none may run inside a stream callback.

#include <pulse/pulseaudio.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/media/sound/pulse_connection.h"

namespace media {

inline constexpr uint32_t kStreamRate = 8000;

class PulseStream {
  struct Token {
    explicit Token() = default;
  };

 public:
  enum class Direction { kPlayback, kRecord };

  // Opens and connects the stream, corked, on the device with server name `device` (empty: the server's default).
  // `buffer_bytes` is the target buffer (playback) or fragment (record) size. `on_request` is the write (playback)
  // or read (record) callback with `userdata`; it runs on the server thread with the lock held. Null when the server
  // refuses the stream; the reason is printed to stderr.
  static std::unique_ptr<PulseStream> open(PulseConnection& connection, Direction direction, const char* title,
                                           const std::string& device, uint32_t buffer_bytes,
                                           pa_stream_request_cb_t on_request, void* userdata);

  PulseStream(Token, PulseConnection& connection, pa_stream* stream, Direction direction);
  // Disconnects; no callback runs afterwards.
  ~PulseStream();
  PulseStream(const PulseStream&) = delete;
  PulseStream& operator=(const PulseStream&) = delete;

  pa_stream* get() const { return stream_; }

  bool corked() const { return pa_stream_is_corked(stream_) == 1; }
  // Corks or uncorks and waits for the server's answer; true when it succeeded.
  bool cork(bool corked);
  // Drops what the server still holds of a playback stream.
  bool flush();
  // Moves the stream to the device with this server index; true when the server did.
  bool move_to(uint32_t server_index);
  // The server index of the device the stream runs on, PA_INVALID_INDEX when unknown.
  uint32_t device_index() const;
  // Sets the playback gain (1.0 unchanged, above 1.0 amplified) and waits for the server.
  bool set_gain(double gain);
  // The server's current latency figure for the stream.
  std::optional<std::chrono::microseconds> latency() const;

 private:
  static void on_state(pa_stream* stream, void* connection);

  PulseConnection& connection_;
  pa_stream* stream_;
  Direction direction_;
};

}  // namespace media
